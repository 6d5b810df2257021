<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Zelmora::Muralon::SystemTray</name>
    <message>
        <source>Start Muralon</source>
        <translation>Muralon starten</translation>
    </message>
    <message>
        <source>Stop Muralon</source>
        <translation>Muralon stoppen</translation>
    </message>
    <message>
        <source>Exit Tray</source>
        <translation>Infobereich-Symbol beenden</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
</context>
<context>
    <name>Muralon</name>
    <message>
        <source>Tour is paused during screen control.</source>
        <translation>Die Tour ist während der Bildschirmsteuerung angehalten.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Service startup failed</source>
        <translation>Der Dienst konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>Service started successfully</source>
        <translation>Der Dienst wurde erfolgreich gestartet</translation>
    </message>
    <message>
        <source>Service stopped successfully</source>
        <translation>Der Dienst wurde erfolgreich beendet</translation>
    </message>
    <message>
        <source>Service stop failed</source>
        <translation>Der Dienst konnte nicht beendet werden</translation>
    </message>
    <message>
        <source>OpenGL is not supported on this computer.
Please check if the video card driver is installed</source>
        <translation>OpenGL wird auf diesem Computer nicht unterstützt.
Bitte prüfen Sie, ob der Grafikkartentreiber installiert ist</translation>
    </message>
    <message>
        <source>Protocol Error!</source>
        <translation>Protokollfehler!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Do not ask me again</source>
        <translation>Nicht mehr fragen</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>The server is offline. Reconnecting...</source>
        <translation>Der Server ist nicht erreichbar. Die Verbindung wird wiederhergestellt …</translation>
    </message>
    <message>
        <source>Login failed</source>
        <translation>Anmeldung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Wrong user name or password</source>
        <translation>Benutzername oder Passwort falsch</translation>
    </message>
</context>
</TS>
