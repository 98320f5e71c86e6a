<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BandNote</name>
    <message>
        <source>outside the learned band at %1 s, %2 samples</source>
        <translation>außerhalb des gelernten Bands bei %1 s, %2 Messwerte</translation>
    </message>
    <message>
        <source>outside the learned band at %1 s, 1 sample</source>
        <translation>außerhalb des gelernten Bands bei %1 s, 1 Messwert</translation>
    </message>
</context>
<context>
    <name>CConfigure</name>
    <message>
        <source>upload ok</source>
        <translation>Übertragung erfolgreich</translation>
    </message>
    <message>
        <source>upload failed</source>
        <translation>Übertragung fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>CFixture</name>
    <message>
        <source>not a kind of record file</source>
        <translation>keine bekannte Art von Prüfprotokoll</translation>
    </message>
</context>
<context>
    <name>CTesterCtrlWidget</name>
    <message>
        <source>No instrument is connected. A test can start once the link to the instrument is up.</source>
        <translation>Kein Messgerät verbunden. Eine Prüfung kann beginnen, sobald die Verbindung zum Messgerät steht.</translation>
    </message>
    <message>
        <source>Vandor Chart</source>
        <translation>Vandor-Diagramm</translation>
    </message>
    <message>
        <source>Time(sec)</source>
        <translation>Zeit (s)</translation>
    </message>
    <message>
        <source>Back to the templates</source>
        <translation>Zurück zu den Vorlagen</translation>
    </message>
    <message>
        <source>Manual test</source>
        <translation>Manuelle Prüfung</translation>
    </message>
    <message>
        <source>Auto test</source>
        <translation>Automatische Prüfung</translation>
    </message>
    <message>
        <source>Current pressure:</source>
        <translation>Aktueller Druck:</translation>
    </message>
    <message>
        <source>Hold Time: </source>
        <translation>Haltezeit: </translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportieren</translation>
    </message>
    <message>
        <source>Pressure(%1)</source>
        <translation>Druck (%1)</translation>
    </message>
    <message>
        <source>KVR File(*.kvr)</source>
        <translation>KVR-Datei (*.kvr)</translation>
    </message>
    <message>
        <source>Excel(*.xlsx)</source>
        <translation>Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>Save Project</source>
        <translation>Prüfung speichern</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please choose a available location.            </source>
        <translation>Bitte wählen Sie einen gültigen Speicherort.            </translation>
    </message>
    <message>
        <source>Only .kvr records and .xlsx reports can be saved; &quot;%1&quot; was not written.</source>
        <translation>Gespeichert werden können nur .kvr-Protokolle und .xlsx-Berichte; „%1“ wurde nicht geschrieben.</translation>
    </message>
    <message>
        <source>The result could not be saved to &quot;%1&quot;: %2.</source>
        <translation>Das Ergebnis konnte nicht unter „%1“ gespeichert werden: %2.</translation>
    </message>
    <message>
        <source>Serial No.</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>scan or type</source>
        <translation>scannen/eingeben</translation>
    </message>
    <message>
        <source>Scan or type the part&apos;s serial number before starting the test.</source>
        <translation>Scannen oder geben Sie die Seriennummer des Prüfteils ein, bevor Sie die Prüfung starten.</translation>
    </message>
    <message>
        <source>Current pressure: %1(%2)</source>
        <translation>Aktueller Druck: %1 (%2)</translation>
    </message>
    <message>
        <source>Hold Time: %1s </source>
        <translation>Haltezeit: %1 s </translation>
    </message>
    <message>
        <source>Link lost — not judged</source>
        <translation>Verbindung verloren — nicht bewertet</translation>
    </message>
    <message>
        <source>Stopped — not judged</source>
        <translation>Abgebrochen — nicht bewertet</translation>
    </message>
    <message>
        <source>Choose a template and press &quot;Setup project&quot; before starting a test.</source>
        <translation>Wählen Sie eine Vorlage und drücken Sie „Prüfung einrichten“, bevor Sie eine Prüfung starten.</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>The parameters are still being uploaded; start when the upload has ended.</source>
        <translation>Die Parameter werden noch übertragen; starten Sie, wenn die Übertragung beendet ist.</translation>
    </message>
    <message>
        <source>Start the automatic test (%1)</source>
        <translation>Automatische Prüfung starten (%1)</translation>
    </message>
    <message>
        <source>Start the pressure test (%1)</source>
        <translation>Druckprüfung starten (%1)</translation>
    </message>
    <message>
        <source>Start the vacuum test</source>
        <translation>Vakuumprüfung starten</translation>
    </message>
    <message>
        <source>Stop the test (%1)</source>
        <translation>Prüfung stoppen (%1)</translation>
    </message>
    <message>
        <source>Wheel: zoom time (Ctrl: pressure). Drag: zoom to a rectangle. Right button or arrow keys: pan. Double-click or Home: whole view.</source>
        <translation>Mausrad: Zeit zoomen (Strg: Druck). Ziehen: auf ein Rechteck zoomen. Rechte Taste oder Pfeiltasten: verschieben. Doppelklick oder Pos1: ganze Ansicht.</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Time axis from the start to the end of the run</source>
        <translation>Zeitachse vom Anfang bis zum Ende des Laufs</translation>
    </message>
    <message>
        <source>Report…</source>
        <translation>Bericht…</translation>
    </message>
    <message>
        <source>Save this run&apos;s one-page report as a PDF</source>
        <translation>Den einseitigen Bericht dieses Laufs als PDF speichern</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Drucken…</translation>
    </message>
    <message>
        <source>Print this run&apos;s one-page report</source>
        <translation>Den einseitigen Bericht dieses Laufs drucken</translation>
    </message>
</context>
<context>
    <name>CurveView</name>
    <message>
        <source>%1 s, %2 %3</source>
        <translation>%1 s, %2 %3</translation>
    </message>
</context>
<context>
    <name>HistoryDialog</name>
    <message>
        <source>Test history</source>
        <translation>Prüfverlauf</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>yyyy-MM-dd</source>
        <translation>dd.MM.yyyy</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>Fixture:</source>
        <translation>Prüfteil:</translation>
    </message>
    <message>
        <source>Verdict:</source>
        <translation>Ergebnis:</translation>
    </message>
    <message>
        <source>Serial No.:</source>
        <translation>Seriennr.:</translation>
    </message>
    <message>
        <source>contains</source>
        <translation>enthält</translation>
    </message>
    <message>
        <source>Double-click a run to show it on the test screen.</source>
        <translation>Doppelklicken Sie auf eine Prüfung, um sie in der Prüfansicht anzuzeigen.</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>CSV exportieren …</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Operator name:</source>
        <translation>Name des Prüfers:</translation>
    </message>
    <message>
        <source>Stored with every result from now on. Empty: the login user.</source>
        <translation>Wird ab jetzt mit jedem Ergebnis gespeichert. Leer: der angemeldete Benutzer.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>All verdicts</source>
        <translation>Alle Ergebnisse</translation>
    </message>
    <message>
        <source>Stopped runs and runs cut off by a lost link count as runs, but neither as passed nor as failed.</source>
        <translation>Abgebrochene Prüfungen und Prüfungen, die durch einen Verbindungsverlust endeten, zählen als Prüfungen, aber weder als bestanden noch als nicht bestanden.</translation>
    </message>
    <message>
        <source>All fixtures</source>
        <translation>Alle Prüfteile</translation>
    </message>
    <message>
        <source>Results on %1</source>
        <translation>Ergebnisse auf %1</translation>
    </message>
    <message>
        <source>Results in %1</source>
        <translation>Ergebnisse in %1</translation>
    </message>
    <message>
        <source>The results server cannot be reached; showing this bench&apos;s results.</source>
        <translation>Der Ergebnisserver ist nicht erreichbar; angezeigt werden die Ergebnisse dieses Prüfstands.</translation>
    </message>
    <message>
        <source>The results could not be opened: %1</source>
        <translation>Die Ergebnisse konnten nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>Runs: %1    Pass: %2    Fail: %3    Pass rate: %4 %</source>
        <translation>Prüfungen: %1    Bestanden: %2    Nicht bestanden: %3    Quote: %4 %</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>This run could not be read from the results: %1</source>
        <translation>Diese Prüfung konnte nicht aus den Ergebnissen gelesen werden: %1</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV exportieren</translation>
    </message>
    <message>
        <source>The results could not be exported to &quot;%1&quot;: %2</source>
        <translation>Die Ergebnisse konnten nicht nach „%1“ exportiert werden: %2</translation>
    </message>
    <message>
        <source>Counting…</source>
        <translation>Wird gezählt …</translation>
    </message>
    <message>
        <source>another program is writing to them just now; open the History again in a moment.</source>
        <translation>ein anderes Programm schreibt gerade hinein; öffnen Sie den Verlauf gleich noch einmal.</translation>
    </message>
    <message>
        <source>CSV for spreadsheets in this language (*.csv)</source>
        <translation>CSV für Tabellenkalkulationen in dieser Sprache (*.csv)</translation>
    </message>
    <message>
        <source>CSV portable (*.csv)</source>
        <translation>CSV portabel (*.csv)</translation>
    </message>
    <message>
        <source>Report…</source>
        <translation>Bericht…</translation>
    </message>
    <message>
        <source>Save the selected run&apos;s one-page report as a PDF</source>
        <translation>Den einseitigen Bericht des gewählten Laufs als PDF speichern</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Drucken…</translation>
    </message>
    <message>
        <source>Print the selected run&apos;s one-page report</source>
        <translation>Den einseitigen Bericht des gewählten Laufs drucken</translation>
    </message>
    <message>
        <source>Statistics…</source>
        <translation>Statistik…</translation>
    </message>
    <message>
        <source>Control chart, capability and yield of the chosen fixture over the chosen days</source>
        <translation>Regelkarte, Prozessfähigkeit und Ausbeute des gewählten Prüfteils über die gewählten Tage</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Statistik</translation>
    </message>
    <message>
        <source>Choose a fixture first: the statistics are of one fixture.</source>
        <translation>Wählen Sie zuerst ein Prüfteil: Die Statistik gilt immer für ein einzelnes Prüfteil.</translation>
    </message>
    <message>
        <source>The statistics could not be read: %1</source>
        <translation>Die Statistik konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Learn band</source>
        <translation>Band lernen</translation>
    </message>
    <message>
        <source>Learn the curve band of the chosen fixture on this bench from its latest passing runs with its current values</source>
        <translation>Das Kurvenband des gewählten Prüfteils an diesem Prüfstand aus seinen letzten bestandenen Prüfungen mit seinen aktuellen Werten lernen</translation>
    </message>
    <message>
        <source>Choose a fixture first: a band is learned for one fixture.</source>
        <translation>Bitte zuerst ein Prüfteil wählen: Ein Band wird für ein Prüfteil gelernt.</translation>
    </message>
    <message>
        <source>No band was learned for %1: it has no template here and no runs on this bench.</source>
        <translation>Für %1 wurde kein Band gelernt: Es hat hier keine Vorlage und keine Prüfungen an diesem Prüfstand.</translation>
    </message>
    <message>
        <source>The band could not be learned: %1</source>
        <translation>Das Band konnte nicht gelernt werden: %1</translation>
    </message>
    <message>
        <source>No band was learned for %1: a band needs at least %2 passing runs on this bench with its current values.</source>
        <translation>Für %1 wurde kein Band gelernt: Ein Band braucht mindestens %2 bestandene Prüfungen an diesem Prüfstand mit seinen aktuellen Werten.</translation>
    </message>
    <message>
        <source>The band of %1 was learned from %2 passing runs (%3 s).</source>
        <translation>Das Band von %1 wurde aus %2 bestandenen Prüfungen gelernt (%3 s).</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Vergleichen</translation>
    </message>
    <message>
        <source>Draw the selected run&apos;s curve behind the curve on the test screen</source>
        <translation>Die Kurve der gewählten Prüfung hinter der Kurve im Prüfbildschirm zeichnen</translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Setup project</source>
        <translation>Prüfung einrichten</translation>
    </message>
    <message>
        <source>Open a project</source>
        <translation>Prüfung öffnen</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Firmware aktualisieren</translation>
    </message>
    <message>
        <source>Template Filter:</source>
        <translation>Vorlagenfilter:</translation>
    </message>
    <message>
        <source>Input fixture name and press &quot;Enter&quot; key </source>
        <translation>Prüfteilnamen eingeben und die Eingabetaste drücken </translation>
    </message>
    <message>
        <source>import photo</source>
        <translation>Foto importieren</translation>
    </message>
    <message>
        <source>Fixture Name:</source>
        <translation>Prüfteilname:</translation>
    </message>
    <message>
        <source>less than 16 characters</source>
        <translation>weniger als 16 Zeichen</translation>
    </message>
    <message>
        <source>Unit:</source>
        <translation>Einheit:</translation>
    </message>
    <message>
        <source>Pressure target:
limit(0, 60)</source>
        <translation>Solldruck:
Grenzen 0…60</translation>
    </message>
    <message>
        <source>Pressure min.
limit(0, 60)</source>
        <translation>Mindestdruck
Grenzen 0…60</translation>
    </message>
    <message>
        <source>Hold Time:</source>
        <translation>Haltezeit:</translation>
    </message>
    <message>
        <source>(sec)</source>
        <translation>(s)</translation>
    </message>
    <message>
        <source>Vacuum target:
limit(-60, 0)</source>
        <translation>Sollvakuum:
Grenzen -60…0</translation>
    </message>
    <message>
        <source>Vacuum min.
limit(-60, 0)</source>
        <translation>Mindestvakuum
Grenzen -60…0</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Übertragen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>blank</source>
        <translation>leer</translation>
    </message>
    <message>
        <source>Open File Error</source>
        <translation>Fehler beim Öffnen</translation>
    </message>
    <message>
        <source>Catch an error: a wrong file path or unsupport file.</source>
        <translation>Fehler: falscher Dateipfad oder nicht unterstützte Datei.</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please select a fixture before your setup project.
if there is no selection, append a fixture at first.      </source>
        <translation>Bitte wählen Sie ein Prüfteil, bevor Sie die Prüfung einrichten.
Ist keines vorhanden, legen Sie zuerst ein Prüfteil an.      </translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Prüfung öffnen</translation>
    </message>
    <message>
        <source>KVR File(*.kvr *.kpa)</source>
        <translation>KVR-Datei (*.kvr *.kpa)</translation>
    </message>
    <message>
        <source>Exception</source>
        <translation>Ausnahme</translation>
    </message>
    <message>
        <source>Can not find out this feature template file.</source>
        <translation>Die Vorlagendatei dieses Prüfteils wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>Can not open this feature template file.</source>
        <translation>Die Vorlagendatei dieses Prüfteils kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Open Image</source>
        <translation>Bild öffnen</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>There is no this file named%1</source>
        <translation>Die Datei %1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Please type a fixture name first.</source>
        <translation>Bitte geben Sie zuerst einen Prüfteilnamen ein.</translation>
    </message>
    <message>
        <source>A fixture name cannot contain &quot;/&quot; or &quot;\&quot;.</source>
        <translation>Ein Prüfteilname darf weder „/“ noch „\“ enthalten.</translation>
    </message>
    <message>
        <source>A fixture name cannot start with &quot;.&quot;.</source>
        <translation>Ein Prüfteilname darf nicht mit „.“ beginnen.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of the empty template; please choose another name.</source>
        <translation>„%1“ ist der Name der leeren Vorlage; bitte wählen Sie einen anderen Namen.</translation>
    </message>
    <message>
        <source>A fixture name cannot contain tabs or other control characters.</source>
        <translation>Ein Prüfteilname darf keine Tabulatoren oder anderen Steuerzeichen enthalten.</translation>
    </message>
    <message>
        <source>No pressure unit is configured, so the template cannot be saved.</source>
        <translation>Es ist keine Druckeinheit eingerichtet; die Vorlage kann daher nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>The unit &quot;%1&quot; has no conversion rate in the configuration, so the template cannot be saved.</source>
        <translation>Für die Einheit „%1“ ist kein Umrechnungsfaktor eingerichtet; die Vorlage kann daher nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Pressure target:
limit(0, 8.7)</source>
        <translation>Solldruck:
Grenzen 0…8,7</translation>
    </message>
    <message>
        <source>Pressure min.
limit(0, 8.7)</source>
        <translation>Mindestdruck
Grenzen 0…8,7</translation>
    </message>
    <message>
        <source>Vacuum target:
limit(-8.7, 0)</source>
        <translation>Sollvakuum:
Grenzen -8,7…0</translation>
    </message>
    <message>
        <source>Vacuum min.
limit(-8.7, 0)</source>
        <translation>Mindestvakuum
Grenzen -8,7…0</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Every finished run: search, count, export and show again</source>
        <translation>Jede abgeschlossene Prüfung: suchen, zählen, exportieren und erneut anzeigen</translation>
    </message>
    <message>
        <source>Serial No. %1</source>
        <translation>Seriennr. %1</translation>
    </message>
    <message>
        <source>Show the run</source>
        <translation>Prüfung anzeigen</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>only .kvr and .kpa test records can be opened</source>
        <translation>nur .kvr- und .kpa-Prüfprotokolle können geöffnet werden</translation>
    </message>
    <message>
        <source>The picture is %1 x %2 pixels; pictures up to %3 x %3 pixels can be used.</source>
        <translation>Das Bild hat %1 x %2 Pixel; verwendet werden können Bilder bis %3 x %3 Pixel.</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; could not be saved: %2.</source>
        <translation>Die Vorlage „%1“ konnte nicht gespeichert werden: %2.</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; was saved with these values changed:</source>
        <translation>Die Vorlage „%1“ wurde mit diesen geänderten Werten gespeichert:</translation>
    </message>
    <message>
        <source>%1: %2 → %3 %4 (%5)</source>
        <translation>%1: %2 → %3 %4 (%5)</translation>
    </message>
    <message>
        <source>Pressure min.</source>
        <translation>Mindestdruck</translation>
    </message>
    <message>
        <source>a minimum cannot lie above its target</source>
        <translation>ein Mindestwert kann nicht über seinem Sollwert liegen</translation>
    </message>
    <message>
        <source>Vacuum target</source>
        <translation>Sollvakuum</translation>
    </message>
    <message>
        <source>a vacuum is never positive</source>
        <translation>ein Vakuum ist nie positiv</translation>
    </message>
    <message>
        <source>Vacuum min.</source>
        <translation>Mindestvakuum</translation>
    </message>
    <message>
        <source>a minimum cannot lie beyond its target</source>
        <translation>ein Mindestwert kann nicht jenseits seines Sollwerts liegen</translation>
    </message>
    <message>
        <source>The fixture name is too long: it takes %1 bytes, and a template&apos;s file name and the upload to the instrument hold at most %2.</source>
        <translation>Der Prüfteilname ist zu lang: Er belegt %1 Byte, der Dateiname einer Vorlage und die Übertragung zum Messgerät fassen höchstens %2.</translation>
    </message>
</context>
<context>
    <name>HomePaths</name>
    <message>
        <source>The unit configuration %1 is damaged; no units are offered.</source>
        <translation>Die Einheitenkonfiguration %1 ist beschädigt; es werden keine Einheiten angeboten.</translation>
    </message>
    <message>
        <source>Could not write %1. Templates and unit settings cannot be saved.</source>
        <translation>%1 konnte nicht geschrieben werden. Vorlagen und Einheiteneinstellungen können nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Could not write %1. Templates and unit settings are read from %2 and cannot be saved.</source>
        <translation>%1 konnte nicht geschrieben werden. Vorlagen und Einheiteneinstellungen werden aus %2 gelesen und können nicht gespeichert werden.</translation>
    </message>
</context>
<context>
    <name>LeakRateText</name>
    <message>
        <source>pressure —</source>
        <translation>Druck —</translation>
    </message>
    <message>
        <source>vacuum —</source>
        <translation>Vakuum —</translation>
    </message>
    <message>
        <source>pressure gain %1 Pa/s</source>
        <translation>Druckanstieg %1 Pa/s</translation>
    </message>
    <message>
        <source>pressure loss %1 Pa/s</source>
        <translation>Druckverlust %1 Pa/s</translation>
    </message>
    <message>
        <source>vacuum gain %1 Pa/s</source>
        <translation>Vakuumzunahme %1 Pa/s</translation>
    </message>
    <message>
        <source>vacuum loss %1 Pa/s</source>
        <translation>Vakuumverlust %1 Pa/s</translation>
    </message>
    <message>
        <source>Leak rate: %1</source>
        <translation>Leckrate: %1</translation>
    </message>
</context>
<context>
    <name>LineServices</name>
    <message>
        <source>Modbus TCP server not started: %1</source>
        <translation>Modbus-TCP-Server nicht gestartet: %1</translation>
    </message>
    <message>
        <source>Modbus :%1, PLCs connected: %2</source>
        <translation>Modbus :%1, verbundene SPS: %2</translation>
    </message>
    <message>
        <source>Modbus off (see the log)</source>
        <translation>Modbus aus (siehe Protokoll)</translation>
    </message>
    <message>
        <source>broker connected</source>
        <translation>Broker verbunden</translation>
    </message>
    <message>
        <source>broker not connected</source>
        <translation>Broker nicht verbunden</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Vandor </source>
        <translation>Vandor </translation>
    </message>
    <message>
        <source>The firmware updater could not be started:
%1</source>
        <translation>Die Firmware-Aktualisierung konnte nicht gestartet werden:
%1</translation>
    </message>
    <message>
        <source>Test timeout</source>
        <translation>Zeit
überschritten</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>A test is running; the stored run can be shown after it.</source>
        <translation>Eine Prüfung läuft; die gespeicherte Prüfung kann danach angezeigt werden.</translation>
    </message>
    <message>
        <source>Serial No.</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>A test is running; %1 can be opened after it.</source>
        <translation>Eine Prüfung läuft; %1 kann danach geöffnet werden.</translation>
    </message>
    <message>
        <source>Connected
 successfully.</source>
        <translation>Verbindung
hergestellt.</translation>
    </message>
    <message>
        <source>No available
device.</source>
        <translation>Kein Gerät
gefunden.</translation>
    </message>
    <message>
        <source>No permission for
%1.</source>
        <translation>Kein Zugriff auf
%1.</translation>
    </message>
    <message>
        <source>Upload
succesfully.</source>
        <translation>Übertragung
erfolgreich.</translation>
    </message>
    <message>
        <source>End task.</source>
        <translation>Prüfung
beendet.</translation>
    </message>
    <message>
        <source>Lost connection.</source>
        <translation>Verbindung
verloren.</translation>
    </message>
    <message>
        <source>Upload
failed.</source>
        <translation>Übertragung
misslungen.</translation>
    </message>
    <message>
        <source>Result not
recorded.</source>
        <translation>Ergebnis nicht
gespeichert.</translation>
    </message>
    <message>
        <source>Results not stored yet: %1 (kept, tried again)</source>
        <translation>Noch nicht gespeicherte Ergebnisse: %1 (aufbewahrt, wird erneut versucht)</translation>
    </message>
    <message>
        <source>Open File Error</source>
        <translation>Fehler beim Öffnen</translation>
    </message>
    <message>
        <source>Catch an error: a wrong file path or unsupport file.</source>
        <translation>Fehler: falscher Dateipfad oder nicht unterstützte Datei.</translation>
    </message>
    <message>
        <source>%1 is not a regular file.</source>
        <translation>%1 ist keine reguläre Datei.</translation>
    </message>
    <message>
        <source>Uploading…</source>
        <translation>Wird übertragen …</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>A test is running. Stop it and close?</source>
        <translation>Eine Prüfung läuft. Prüfung abbrechen und schließen?</translation>
    </message>
    <message>
        <source>Port busy:
%1.</source>
        <translation>Anschluss belegt:
%1.</translation>
    </message>
</context>
<context>
    <name>Mode</name>
    <message>
        <source>pressure</source>
        <translation>Druck</translation>
    </message>
    <message>
        <source>vacuum</source>
        <translation>Vakuum</translation>
    </message>
    <message>
        <source>combined</source>
        <translation>Druck und Vakuum</translation>
    </message>
</context>
<context>
    <name>RecordFiles</name>
    <message>
        <source>the file is larger than any test record</source>
        <translation>die Datei ist größer als jedes Prüfprotokoll</translation>
    </message>
    <message>
        <source>the file could not be read whole</source>
        <translation>die Datei konnte nicht vollständig gelesen werden</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>die Datei ist leer</translation>
    </message>
    <message>
        <source>the file is not a test record (no JSON object)</source>
        <translation>die Datei ist kein Prüfprotokoll (kein JSON-Objekt)</translation>
    </message>
    <message>
        <source>the file is shorter than a result file&apos;s header of %1 bytes</source>
        <translation>die Datei ist kürzer als der %1 Byte lange Kopf einer Ergebnisdatei</translation>
    </message>
</context>
<context>
    <name>ReportActions</name>
    <message>
        <source>Save Report</source>
        <translation>Bericht speichern</translation>
    </message>
    <message>
        <source>PDF report (*.pdf)</source>
        <translation>PDF-Bericht (*.pdf)</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>The report could not be written to &quot;%1&quot;: %2.</source>
        <translation>Der Bericht konnte nicht unter „%1“ geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>The printer could not be started.</source>
        <translation>Der Drucker konnte nicht gestartet werden.</translation>
    </message>
</context>
<context>
    <name>ReportFolder</name>
    <message>
        <source>the folder cannot be made</source>
        <translation>der Ordner kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>Reports cannot be written to &quot;%1&quot;: %2</source>
        <translation>Berichte können nicht in „%1“ geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>ResultTableModel</name>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Fixture</source>
        <translation>Prüfteil</translation>
    </message>
    <message>
        <source>Serial No.</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Pressure leak (Pa/s)</source>
        <translation>Druckleck (Pa/s)</translation>
    </message>
    <message>
        <source>Vacuum leak (Pa/s)</source>
        <translation>Vakuumleck (Pa/s)</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Prüfer</translation>
    </message>
    <message>
        <source>Bench</source>
        <translation>Prüfstand</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Samples</source>
        <translation>Messwerte</translation>
    </message>
</context>
<context>
    <name>RunReport</name>
    <message>
        <source>Stopped — not judged</source>
        <translation>Abgebrochen — nicht bewertet</translation>
    </message>
    <message>
        <source>Link lost — not judged</source>
        <translation>Verbindung verloren — nicht bewertet</translation>
    </message>
    <message>
        <source>not judged</source>
        <translation>nicht bewertet</translation>
    </message>
    <message>
        <source>Leak test report</source>
        <translation>Dichtheitsprüfbericht</translation>
    </message>
    <message>
        <source>the PDF could not be started</source>
        <translation>das PDF konnte nicht begonnen werden</translation>
    </message>
    <message>
        <source>Program version %1</source>
        <translation>Programmversion %1</translation>
    </message>
    <message>
        <source>Fixture</source>
        <translation>Prüfteil</translation>
    </message>
    <message>
        <source>Serial No.</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>Verdict</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Test mode</source>
        <translation>Prüfart</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Prüfer</translation>
    </message>
    <message>
        <source>Bench</source>
        <translation>Prüfstand</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Beginn</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Leak rate</source>
        <translation>Leckrate</translation>
    </message>
    <message>
        <source>Template values</source>
        <translation>Werte der Vorlage</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>Pressure target</source>
        <translation>Solldruck</translation>
    </message>
    <message>
        <source>Vacuum target</source>
        <translation>Sollvakuum</translation>
    </message>
    <message>
        <source>Pressure minimum</source>
        <translation>Mindestdruck</translation>
    </message>
    <message>
        <source>Vacuum minimum</source>
        <translation>Mindestvakuum</translation>
    </message>
    <message>
        <source>Pressure hold time</source>
        <translation>Haltezeit Druck</translation>
    </message>
    <message>
        <source>Vacuum hold time</source>
        <translation>Haltezeit Vakuum</translation>
    </message>
    <message>
        <source>Written %1 by tester %2</source>
        <translation>Geschrieben %1 von tester %2</translation>
    </message>
    <message>
        <source>Pressure curve</source>
        <translation>Druckverlauf</translation>
    </message>
    <message>
        <source>Time (s)</source>
        <translation>Zeit (s)</translation>
    </message>
    <message>
        <source>Pressure (%1)</source>
        <translation>Druck (%1)</translation>
    </message>
</context>
<context>
    <name>SearchThread</name>
    <message>
        <source>could not find out device.</source>
        <translation>Kein Messgerät gefunden.</translation>
    </message>
</context>
<context>
    <name>StartChecks</name>
    <message>
        <source>The template&apos;s pressure and vacuum targets are 0, so the test cannot start. Set the targets in the template and upload it.</source>
        <translation>Solldruck und Sollvakuum der Vorlage sind 0, daher kann die Prüfung nicht starten. Stellen Sie die Sollwerte in der Vorlage ein und übertragen Sie sie.</translation>
    </message>
    <message>
        <source>The template&apos;s pressure target is 0, so a test with a pressure phase cannot start. Set a pressure target in the template and upload it.</source>
        <translation>Der Solldruck der Vorlage ist 0, daher kann eine Prüfung mit Druckphase nicht starten. Stellen Sie in der Vorlage einen Solldruck ein und übertragen Sie sie.</translation>
    </message>
    <message>
        <source>The template&apos;s vacuum target is 0, so a test with a vacuum phase cannot start. Set a vacuum target in the template and upload it, or run a pressure test.</source>
        <translation>Das Sollvakuum der Vorlage ist 0, daher kann eine Prüfung mit Vakuumphase nicht starten. Stellen Sie in der Vorlage ein Sollvakuum ein und übertragen Sie sie, oder führen Sie eine Druckprüfung durch.</translation>
    </message>
    <message>
        <source>The serial number has %1 characters; at most %2 are kept. Check the scan and enter the part&apos;s serial number again.</source>
        <translation>Die Seriennummer hat %1 Zeichen; höchstens %2 werden übernommen. Prüfen Sie den Scan und geben Sie die Seriennummer des Prüfteils erneut ein.</translation>
    </message>
</context>
<context>
    <name>StationStatus</name>
    <message>
        <source>connected</source>
        <translation>verbunden</translation>
    </message>
    <message>
        <source>lost</source>
        <translation>getrennt</translation>
    </message>
    <message>
        <source>updating</source>
        <translation>wird aktualisiert</translation>
    </message>
    <message>
        <source>no permission</source>
        <translation>keine Berechtigung</translation>
    </message>
    <message>
        <source>busy</source>
        <translation>belegt</translation>
    </message>
    <message>
        <source>searching</source>
        <translation>wird gesucht</translation>
    </message>
    <message>
        <source>Operator: %1</source>
        <translation>Bediener: %1</translation>
    </message>
    <message>
        <source>Instrument: %1</source>
        <translation>Messgerät: %1</translation>
    </message>
    <message>
        <source>Instrument %1: %2</source>
        <translation>Messgerät %1: %2</translation>
    </message>
    <message>
        <source>Template: %1, uploaded %2</source>
        <translation>Vorlage: %1, übertragen %2</translation>
    </message>
    <message>
        <source>Template: not uploaded</source>
        <translation>Vorlage: nicht übertragen</translation>
    </message>
    <message>
        <source>last result not stored</source>
        <translation>letztes Ergebnis nicht gespeichert</translation>
    </message>
    <message>
        <source>PostgreSQL away: %1 kept locally</source>
        <translation>PostgreSQL nicht erreichbar: %1 lokal gespeichert</translation>
    </message>
    <message>
        <source>PostgreSQL</source>
        <translation>PostgreSQL</translation>
    </message>
    <message>
        <source>local</source>
        <translation>lokal</translation>
    </message>
    <message>
        <source>Results: %1</source>
        <translation>Ergebnisse: %1</translation>
    </message>
</context>
<context>
    <name>StatisticsView</name>
    <message>
        <source>Statistics</source>
        <translation>Statistik</translation>
    </message>
    <message>
        <source>Pressure leak rate</source>
        <translation>Leckrate Druck</translation>
    </message>
    <message>
        <source>Vacuum leak rate</source>
        <translation>Leckrate Vakuum</translation>
    </message>
    <message>
        <source>Figure</source>
        <translation>Kennzahl</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Point</source>
        <translation>Punkt</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Seriennr.</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Shift</source>
        <translation>Schicht</translation>
    </message>
    <message>
        <source>Runs</source>
        <translation>Prüfungen</translation>
    </message>
    <message>
        <source>Passes</source>
        <translation>Bestanden</translation>
    </message>
    <message>
        <source>First-pass yield</source>
        <translation>Erstdurchlaufausbeute</translation>
    </message>
    <message>
        <source>Rule violations</source>
        <translation>Regelverletzungen</translation>
    </message>
    <message>
        <source>Yield by day and shift</source>
        <translation>Ausbeute nach Tag und Schicht</translation>
    </message>
    <message>
        <source>Export chart…</source>
        <translation>Diagramm exportieren…</translation>
    </message>
    <message>
        <source>Export table…</source>
        <translation>Tabelle exportieren…</translation>
    </message>
    <message>
        <source>%1, %2 to %3 (%4 results): %5 runs charted; not charted: %6 time-outs, %7 stopped, %8 link lost, %9 without a leak rate.</source>
        <translation>%1, %2 bis %3 (Ergebnisse %4): %5 Prüfungen in der Karte; nicht in der Karte: %6 Zeitüberschreitungen, %7 abgebrochen, %8 mit Verbindungsverlust, %9 ohne Leckrate.</translation>
    </message>
    <message>
        <source>the first run</source>
        <translation>erste Prüfung</translation>
    </message>
    <message>
        <source>the last run</source>
        <translation>letzte Prüfung</translation>
    </message>
    <message>
        <source>server</source>
        <translation>des Servers</translation>
    </message>
    <message>
        <source>this bench&apos;s</source>
        <translation>dieses Prüfstands</translation>
    </message>
    <message>
        <source>Capability over the %1 runs with the latest parameters; %2 with others left out.</source>
        <translation>Prozessfähigkeit über die %1 Prüfungen mit den neuesten Parametern; %2 mit anderen Parametern nicht berücksichtigt.</translation>
    </message>
    <message>
        <source>Missing figures: %1</source>
        <translation>Fehlende Kennzahlen: %1</translation>
    </message>
    <message>
        <source>Pa/s</source>
        <translation>Pa/s</translation>
    </message>
    <message>
        <source>Individuals (%1)</source>
        <translation>Einzelwerte (%1)</translation>
    </message>
    <message>
        <source>Moving range (%1)</source>
        <translation>Gleitende Spannweite (%1)</translation>
    </message>
    <message>
        <source>Histogram (%1), limit in red</source>
        <translation>Histogramm (%1), Grenzwert in Rot</translation>
    </message>
    <message>
        <source>Histogram (%1), limit %2 off the scale</source>
        <translation>Histogramm (%1), Grenzwert %2 außerhalb der Skala</translation>
    </message>
    <message>
        <source>Runs charted</source>
        <translation>Prüfungen in der Karte</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>Mittelwert</translation>
    </message>
    <message>
        <source>Mean moving range</source>
        <translation>Mittlere gleitende Spannweite (MR)</translation>
    </message>
    <message>
        <source>σ within (MR / 1.128)</source>
        <translation>σ innerhalb (MR / 1,128)</translation>
    </message>
    <message>
        <source>σ overall</source>
        <translation>σ gesamt</translation>
    </message>
    <message>
        <source>Lower control limit</source>
        <translation>Untere Eingriffsgrenze</translation>
    </message>
    <message>
        <source>Upper control limit</source>
        <translation>Obere Eingriffsgrenze</translation>
    </message>
    <message>
        <source>Moving range limit</source>
        <translation>Eingriffsgrenze gleitende Spannweite</translation>
    </message>
    <message>
        <source>Runs for capability</source>
        <translation>Prüfungen für die Prozessfähigkeit</translation>
    </message>
    <message>
        <source>Upper limit (template)</source>
        <translation>Oberer Grenzwert (Vorlage)</translation>
    </message>
    <message>
        <source>Cpk</source>
        <translation>Cpk</translation>
    </message>
    <message>
        <source>Ppk</source>
        <translation>Ppk</translation>
    </message>
    <message>
        <source>Cpk, 95 % lower bound</source>
        <translation>Cpk, untere 95-%-Vertrauensgrenze</translation>
    </message>
    <message>
        <source>Final yield</source>
        <translation>Endausbeute</translation>
    </message>
    <message>
        <source>a point beyond the control limits</source>
        <translation>ein Punkt außerhalb der Eingriffsgrenzen</translation>
    </message>
    <message>
        <source>nine points in a row on one side of the centre line</source>
        <translation>neun Punkte in Folge auf derselben Seite der Mittellinie</translation>
    </message>
    <message>
        <source>six points in a row each higher (or each lower) than the one before</source>
        <translation>sechs Punkte in Folge, jeder höher (oder jeder niedriger) als der vorige</translation>
    </message>
    <message>
        <source>fourteen points in a row alternating up and down</source>
        <translation>vierzehn Punkte in Folge, abwechselnd steigend und fallend</translation>
    </message>
    <message>
        <source>whole day</source>
        <translation>ganzer Tag</translation>
    </message>
    <message>
        <source>Statistics of %1</source>
        <translation>Statistik von %1</translation>
    </message>
    <message>
        <source>%1 cannot be written.</source>
        <translation>%1 kann nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Export chart</source>
        <translation>Diagramm exportieren</translation>
    </message>
    <message>
        <source>PNG picture (*.png);;PDF document (*.pdf)</source>
        <translation>PNG-Bild (*.png);;PDF-Dokument (*.pdf)</translation>
    </message>
    <message>
        <source>Export table</source>
        <translation>Tabelle exportieren</translation>
    </message>
    <message>
        <source>CSV file (*.csv)</source>
        <translation>CSV-Datei (*.csv)</translation>
    </message>
</context>
<context>
    <name>Telvo</name>
    <message>
        <source>start telvo succeed.</source>
        <translation>Serielle Verbindung geöffnet.</translation>
    </message>
</context>
<context>
    <name>TemplateFile</name>
    <message>
        <source>text XML cannot hold</source>
        <translation>Text, den XML nicht aufnehmen kann</translation>
    </message>
    <message>
        <source>not a file</source>
        <translation>keine Datei</translation>
    </message>
</context>
<context>
    <name>TemplateLookup</name>
    <message>
        <source>it is empty</source>
        <translation>er ist leer</translation>
    </message>
    <message>
        <source>it holds &quot;/&quot; or &quot;\&quot;</source>
        <translation>er enthält „/“ oder „\“</translation>
    </message>
    <message>
        <source>it starts with &quot;.&quot;</source>
        <translation>er beginnt mit „.“</translation>
    </message>
    <message>
        <source>it is the name of the empty template</source>
        <translation>er ist der Name der leeren Vorlage</translation>
    </message>
    <message>
        <source>it holds control characters</source>
        <translation>er enthält Steuerzeichen</translation>
    </message>
    <message>
        <source>it is longer than %1 bytes</source>
        <translation>er ist länger als %1 Bytes</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>Datei nicht vorhanden</translation>
    </message>
    <message>
        <source>cannot read %1: larger than any template</source>
        <translation>%1 kann nicht gelesen werden: größer als jede Vorlage</translation>
    </message>
    <message>
        <source>%1 is not a template: it names no fixture</source>
        <translation>%1 ist keine Vorlage: sie nennt kein Prüfteil</translation>
    </message>
    <message>
        <source>%1 names its fixture &quot;%2&quot;, which cannot be uploaded: %3</source>
        <translation>%1 nennt das Prüfteil „%2“, dessen Name nicht übertragen werden kann: %3</translation>
    </message>
    <message>
        <source>no template name given</source>
        <translation>kein Vorlagenname angegeben</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the empty template, not one that can run</source>
        <translation>„%1“ ist die leere Vorlage, mit der kein Test laufen kann</translation>
    </message>
    <message>
        <source>no template named &quot;%1&quot; in %2</source>
        <translation>keine Vorlage namens „%1“ in %2</translation>
    </message>
    <message>
        <source>the name &quot;%1&quot; is ambiguous in %2: %3</source>
        <translation>der Name „%1“ ist in %2 mehrdeutig: %3</translation>
    </message>
</context>
<context>
    <name>Verdict</name>
    <message>
        <source>Test pass</source>
        <translation>Prüfung bestanden</translation>
    </message>
    <message>
        <source>Pressure fail</source>
        <translation>Druckprüfung nicht bestanden</translation>
    </message>
    <message>
        <source>Vacuum fail</source>
        <translation>Vakuumprüfung nicht bestanden</translation>
    </message>
    <message>
        <source>Test fail</source>
        <translation>Prüfung nicht bestanden</translation>
    </message>
    <message>
        <source>Test timeout</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>link lost</source>
        <translation>Verbindung verloren</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Leak tester for the KVR test bench instrument.</source>
        <translation>Dichtheitsprüfung mit dem Messgerät des KVR-Prüfstands.</translation>
    </message>
    <message>
        <source>A test record (.kvr or .kpa) to show at start.</source>
        <translation>Ein Prüfprotokoll (.kvr oder .kpa), das beim Start angezeigt wird.</translation>
    </message>
    <message>
        <source>The KVR Vacuuｍ Tester has been power on.</source>
        <translation>Der KVR-Vakuumprüfer läuft bereits.</translation>
    </message>
    <message>
        <source>It has a dialog open: close it, then open %1 again.</source>
        <translation>Er hat ein Dialogfenster geöffnet: Schließen Sie es und öffnen Sie dann %1 erneut.</translation>
    </message>
    <message>
        <source>Runs one test without a window: TEMPLATE is a template name as the home page lists it, or a .tp file.</source>
        <translation>Führt eine Prüfung ohne Fenster aus: TEMPLATE ist ein Vorlagenname wie auf der Startseite oder eine .tp-Datei.</translation>
    </message>
    <message>
        <source>With --run: the serial number of the part.</source>
        <translation>Mit --run: die Seriennummer des Teils.</translation>
    </message>
    <message>
        <source>With --run: the instrument&apos;s port; it must answer the probe. Without it the ports are searched.</source>
        <translation>Mit --run: der Anschluss des Geräts; er muss auf die Suche antworten. Ohne ihn werden die Anschlüsse durchsucht.</translation>
    </message>
    <message>
        <source>With --run: combined (default), pressure or vacuum.</source>
        <translation>Mit --run: combined (Standard), pressure oder vacuum.</translation>
    </message>
    <message>
        <source>With --run or --stats: one JSON object on standard output at the end.</source>
        <translation>Mit --run oder --stats: am Ende ein JSON-Objekt auf der Standardausgabe.</translation>
    </message>
    <message>
        <source>With --run: also write the run as a .kvr record.</source>
        <translation>Mit --run: die Prüfung auch als .kvr-Protokoll schreiben.</translation>
    </message>
    <message>
        <source>With --run: how long to look for the instrument (default 10).</source>
        <translation>Mit --run: wie lange nach dem Gerät gesucht wird (Standard 10).</translation>
    </message>
    <message>
        <source>With --run: the operator kept with the result (default: the window&apos;s setting, else the login name).</source>
        <translation>Mit --run: der mit dem Ergebnis gespeicherte Prüfer (Standard: die Einstellung des Fensters, sonst der Anmeldename).</translation>
    </message>
    <message>
        <source>Exit codes of --run: 0 Test pass; 1 Pressure fail, Vacuum fail or Test fail; 2 Test timeout;
3 no instrument, port busy, upload failed or link lost; 4 stopped by SIGINT or SIGTERM;
5 judged, but no store took the result (or the record was not written); 64 wrong arguments.</source>
        <translation>Exit-Codes von --run: 0 Test pass; 1 Pressure fail, Vacuum fail oder Test fail; 2 Test timeout;
3 kein Gerät, Anschluss belegt, Hochladen fehlgeschlagen oder Verbindung verloren; 4 durch SIGINT oder SIGTERM beendet;
5 beurteilt, aber kein Speicher hat das Ergebnis übernommen (oder das Protokoll wurde nicht geschrieben); 64 falsche Argumente.</translation>
    </message>
    <message>
        <source>Serves the line interfaces config.ini switches on ([line] modbusPort, [mqtt] host) without a window, until SIGINT or SIGTERM.</source>
        <translation>Bedient ohne Fenster die Linienschnittstellen, die config.ini einschaltet ([line] modbusPort, [mqtt] host), bis SIGINT oder SIGTERM.</translation>
    </message>
    <message>
        <source>Prints the statistics of one fixture from the results database (control chart, capability, yields) without a window; --json for one JSON object. Exit codes: 0 done (figures that cannot be computed are null), 3 the database cannot be opened, 64 wrong arguments.</source>
        <translation>Gibt ohne Fenster die Statistik eines Prüfteils aus der Ergebnisdatenbank aus (Regelkarte, Prozessfähigkeit, Ausbeuten); --json für ein JSON-Objekt. Exit-Codes: 0 fertig (nicht berechenbare Kennzahlen sind null), 3 die Datenbank kann nicht geöffnet werden, 64 falsche Argumente.</translation>
    </message>
    <message>
        <source>With --stats: the fixture.</source>
        <translation>Mit --stats: das Prüfteil.</translation>
    </message>
    <message>
        <source>With --stats: the first day, local time (default: the first run).</source>
        <translation>Mit --stats: der erste Tag, Ortszeit (Standard: der Tag der ersten Prüfung).</translation>
    </message>
    <message>
        <source>With --stats: the last day, included (default: the last run).</source>
        <translation>Mit --stats: der letzte Tag, einschließlich (Standard: der Tag der letzten Prüfung).</translation>
    </message>
    <message>
        <source>Learns the curve band of one fixture (--fixture) from its latest passing runs with its current values and keeps it in the results database. Exit codes: 0 learned, 1 too few passing runs (the reason is printed), 3 the database cannot be opened, 64 wrong arguments.</source>
        <translation>Lernt das Kurvenband eines Prüfteils (--fixture) aus seinen letzten bestandenen Prüfungen mit seinen aktuellen Werten und legt es in der Ergebnisdatenbank ab. Rückgabewerte: 0 gelernt, 1 zu wenige bestandene Prüfungen (der Grund wird ausgegeben), 3 die Datenbank lässt sich nicht öffnen, 64 falsche Argumente.</translation>
    </message>
    <message>
        <source>With --learn-band: the bench whose runs are learned (default: this one).</source>
        <translation>Mit --learn-band: der Prüfstand, dessen Prüfungen gelernt werden (Vorgabe: dieser).</translation>
    </message>
    <message>
        <source>With --learn-band: how many of the latest passing runs, at least 10 (default: 30).</source>
        <translation>Mit --learn-band: wie viele der letzten bestandenen Prüfungen, mindestens 10 (Vorgabe: 30).</translation>
    </message>
</context>
</TS>
