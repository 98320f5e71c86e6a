<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>UpdateForm</name>
    <message>
        <source>FWX Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FWX Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port: not chosen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%v / %m packets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose file:  %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FWX File(*.fwx)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No USB serial adapter of the instrument (%1) found; nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Several instrument adapters are attached. Send the image to:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No port chosen; nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please choose a fwx file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open %1 (%2); nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing to the port failed after %1 of %2 packets (%3): the update is incomplete and the instrument needs the update again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update stopped after %1 of %2 packets: the instrument needs the update again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop the update?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The firmware is still being sent. An instrument whose update stops half-way does not start until it is updated again.

Stop the update?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
