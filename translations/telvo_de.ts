<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FirmwareUpload</name>
    <message>
        <source>Cannot read %1; nothing was sent.</source>
        <translation>%1 kann nicht gelesen werden; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1 holds %2 bytes, less than the 128-byte header; nothing was sent.</source>
        <translation>%1 enthält %2 Byte, weniger als der 128 Byte lange Kopf; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1 holds %2 payload bytes, more than the loader can number (%3); nothing was sent.</source>
        <translation>%1 enthält %2 Byte Nutzdaten, mehr als der Lader nummerieren kann (%3); es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Image for model %1, payload %2 bytes.</source>
        <translation>Abbild für Modell %1, Nutzdaten %2 Byte.</translation>
    </message>
    <message>
        <source>Update completely!</source>
        <translation>Aktualisierung abgeschlossen!</translation>
    </message>
    <message>
        <source>Fwx file size: %1 bytes</source>
        <translation>Größe der FWX-Datei: %1 Byte</translation>
    </message>
    <message>
        <source>File is uploading,please wait for a moment.</source>
        <translation>Die Datei wird übertragen, bitte warten Sie einen Moment.</translation>
    </message>
    <message>
        <source>Send count: %1</source>
        <translation>Gesendete Pakete: %1</translation>
    </message>
    <message>
        <source>%1 is not an adapter of the instrument (%2); nothing was sent.</source>
        <translation>%1 ist kein Adapter des Messgeräts (%2); es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>No USB serial adapter of the instrument (%1) found; nothing was sent.</source>
        <translation>Kein USB-Seriell-Adapter des Messgeräts (%1) gefunden; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Several instrument adapters are attached (%1); name one with --port. Nothing was sent.</source>
        <translation>Mehrere Adapter des Messgeräts sind angeschlossen (%1); nennen Sie einen mit --port. Es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation>Anschluss: %1</translation>
    </message>
    <message>
        <source>Cannot open %1 (%2); nothing was sent.</source>
        <translation>%1 kann nicht geöffnet werden (%2); es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Progress: %1 of %2 packets</source>
        <translation>Fortschritt: %1 von %2 Paketen</translation>
    </message>
    <message>
        <source>Writing to the port failed after %1 of %2 packets (%3): the update is incomplete and the instrument needs the update again.</source>
        <translation>Das Schreiben auf den Anschluss ist nach %1 von %2 Paketen fehlgeschlagen (%3): Die Aktualisierung ist unvollständig, und das Messgerät muss erneut aktualisiert werden.</translation>
    </message>
    <message>
        <source>Update stopped after %1 of %2 packets: the instrument needs the update again.</source>
        <translation>Aktualisierung nach %1 von %2 Paketen abgebrochen: Das Messgerät muss erneut aktualisiert werden.</translation>
    </message>
    <message>
        <source>%1 is a folder, not a firmware image; nothing was sent.</source>
        <translation>%1 ist ein Ordner, kein Firmware-Abbild; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1 is a named pipe, not a firmware image file; nothing was sent.</source>
        <translation>%1 ist eine benannte Pipe, keine Firmware-Abbilddatei; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1 is a device, not a firmware image file; nothing was sent.</source>
        <translation>%1 ist ein Gerät, keine Firmware-Abbilddatei; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1 is not a regular file; nothing was sent.</source>
        <translation>%1 ist keine reguläre Datei; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>%1 holds no firmware, only the 128-byte header; nothing was sent.</source>
        <translation>%1 enthält keine Firmware, nur den 128 Byte langen Kopf; es wurde nichts gesendet.</translation>
    </message>
</context>
<context>
    <name>UpdateForm</name>
    <message>
        <source>FWX Update</source>
        <translation>FWX-Aktualisierung</translation>
    </message>
    <message>
        <source>FWX Path:</source>
        <translation>FWX-Pfad:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Port: not chosen</source>
        <translation>Anschluss: nicht gewählt</translation>
    </message>
    <message>
        <source>%v / %m packets</source>
        <translation>%v / %m Pakete</translation>
    </message>
    <message>
        <source>Choose file:  %1</source>
        <translation>Gewählte Datei:  %1</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>FWX File(*.fwx)</source>
        <translation>FWX-Datei (*.fwx)</translation>
    </message>
    <message>
        <source>No USB serial adapter of the instrument (%1) found; nothing was sent.</source>
        <translation>Kein USB-Seriell-Adapter des Messgeräts (%1) gefunden; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Anschluss</translation>
    </message>
    <message>
        <source>Several instrument adapters are attached. Send the image to:</source>
        <translation>Mehrere Adapter des Messgeräts sind angeschlossen. Das Abbild senden an:</translation>
    </message>
    <message>
        <source>No port chosen; nothing was sent.</source>
        <translation>Kein Anschluss gewählt; es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Please choose a fwx file.</source>
        <translation>Bitte wählen Sie eine FWX-Datei.</translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation>Anschluss: %1</translation>
    </message>
    <message>
        <source>Cannot open %1 (%2); nothing was sent.</source>
        <translation>%1 kann nicht geöffnet werden (%2); es wurde nichts gesendet.</translation>
    </message>
    <message>
        <source>Writing to the port failed after %1 of %2 packets (%3): the update is incomplete and the instrument needs the update again.</source>
        <translation>Das Schreiben auf den Anschluss ist nach %1 von %2 Paketen fehlgeschlagen (%3): Die Aktualisierung ist unvollständig, und das Messgerät muss erneut aktualisiert werden.</translation>
    </message>
    <message>
        <source>Update stopped after %1 of %2 packets: the instrument needs the update again.</source>
        <translation>Aktualisierung nach %1 von %2 Paketen abgebrochen: Das Messgerät muss erneut aktualisiert werden.</translation>
    </message>
    <message>
        <source>Stop the update?</source>
        <translation>Aktualisierung abbrechen?</translation>
    </message>
    <message>
        <source>The firmware is still being sent. An instrument whose update stops half-way does not start until it is updated again.

Stop the update?</source>
        <translation>Die Firmware wird noch gesendet. Ein Messgerät, dessen Aktualisierung mittendrin abbricht, startet erst wieder, wenn es erneut aktualisiert wurde.

Aktualisierung abbrechen?</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Upload without a window; messages go to standard output.</source>
        <translation>Ohne Fenster übertragen; Meldungen gehen auf die Standardausgabe.</translation>
    </message>
    <message>
        <source>The adapter to use when several match (with --batch).</source>
        <translation>Der zu verwendende Adapter, wenn mehrere passen (mit --batch).</translation>
    </message>
    <message>
        <source>The firmware image file (.fwx) for this instrument model, from the instrument&apos;s maker.</source>
        <translation>Die Firmware-Abbilddatei (.fwx) für dieses Messgerätemodell, vom Hersteller des Messgeräts.</translation>
    </message>
</context>
</TS>
