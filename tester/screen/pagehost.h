#pragma once

class CFixture;
class Prompts;
class QSettings;
class QString;
class RunStarter;

// What the pages need from the window that holds them. The main window
// implements it; a test stands in for it with a bare fixture and settings.
class PageHost
{
public:
    virtual ~PageHost() = default;

    virtual CFixture *fixtureObject() const = 0;
    virtual QSettings &settingsStore() = 0;
    // 0 shows the home page; +1 / -1 step through the page stack.
    virtual void switchPage(int step) = 0;
    // Hands the serial port to the firmware updater.
    virtual void updateDevice() = 0;
    // The test screen belongs to the window: a page asks the window to show
    // something there and never drives the screen itself.
    // An empty chart without a part's serial, then the test screen, for a new test.
    virtual void setUpTest() = 0;
    // The fixture's record (as loaded from a file) on the test screen, under
    // `title`: serial, verdict, leak rates, title, then the curve, idle.
    virtual void showRecord(const QString &title) = 0;
    // Takes the last run off the chart (another template was chosen); stays on the page.
    virtual void clearShownRun() = 0;
    // A test is running on the test screen.
    virtual bool screenRunning() const = 0;
    // Message boxes and file dialogs, so tests can answer them.
    virtual Prompts &prompts() = 0;
    // What starts runs and uploads, so that the instrument runs what it was
    // sent; a host without one (a benchmark) starts nothing.
    virtual RunStarter *runStarter() const { return nullptr; }
    // The history of finished runs; a window without a results store shows nothing.
    virtual void showHistory() { }
};
