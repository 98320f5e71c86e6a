<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CConfigure</name>
    <message>
        <source>upload ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>upload failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CTesterCtrlWidget</name>
    <message>
        <source>No instrument is connected. A test can start once the link to the instrument is up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vandor Chart</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time(sec)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back to the templates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current pressure:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold Time: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pressure(%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KVR File(*.kvr)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excel(*.xlsx)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a available location.            </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only .kvr records and .xlsx reports can be saved; &quot;%1&quot; was not written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The result could not be saved to &quot;%1&quot;: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setup project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open a project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Template Filter:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input fixture name and press &quot;Enter&quot; key </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>import photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixture Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>less than 16 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pressure target:
limit(0, 60)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pressure min.
limit(0, 60)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold Time:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(sec)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vacuum target:
limit(-60, 0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vacuum min.
limit(-60, 0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upload</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>blank</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open File Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Catch an error: a wrong file path or unsupport file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please select a fixture before your setup project.
if there is no selection, append a fixture at first.      </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KVR File(*.kvr *.kpa)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can not find out this feature template file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can not open this feature template file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no this file named%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please type a fixture name first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A fixture name cannot contain &quot;/&quot; or &quot;\&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A fixture name cannot start with &quot;.&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of the empty template; please choose another name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A fixture name cannot contain tabs or other control characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No pressure unit is configured, so the template cannot be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The unit &quot;%1&quot; has no conversion rate in the configuration, so the template cannot be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pressure target:
limit(0, 8.7)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pressure min.
limit(0, 8.7)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vacuum target:
limit(-8.7, 0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vacuum min.
limit(-8.7, 0)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomePaths</name>
    <message>
        <source>The unit configuration %1 is damaged; no units are offered.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %1. Templates and unit settings cannot be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %1. Templates and unit settings are read from %2 and cannot be saved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vandor </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firmware updater could not be started:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test timeout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchThread</name>
    <message>
        <source>could not find out device.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Telvo</name>
    <message>
        <source>start telvo succeed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Leak tester for the KVR test bench instrument.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A test record (.kvr or .kpa) to show at start.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The KVR Vacuuｍ Tester has been power on.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
