#pragma once

#include "cfixture.h"
#include "ctesterctrlwidget.h"
#include "pagehost.h"
#include "runstarter.h"
#include "scriptedprompts.h"

#include <QList>
#include <QSettings>
#include <QTemporaryDir>

// Stands in for the main window: a fixture without a link and its run starter, an INI settings
// store in a temporary folder, and dialogs answered from a script. Given a test screen, it
// shows there what the window would.
class TestPageHost : public PageHost
{
public:
    TestPageHost()
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
    {
    }

    CFixture *fixtureObject() const override { return const_cast<CFixture *>(&fixture); }
    QSettings &settingsStore() override { return settings; }
    void switchPage(int step) override { pageSteps.append(step); }
    void updateDevice() override { ++updates; }
    void setUpTest() override
    {
        clearShownRun();
        switchPage(1);
    }
    void showRecord(const QString &title) override
    {
        if (screen) {
            screen->setSerialNumber(fixture.serialNumber);
            screen->initChart();
            screen->showJudgment(fixture.judgeResult);
            screen->showLeakRate(fixture.pressureLeakRate, fixture.vacuumLeakRate);
            QString shownTitle = title;
            screen->setChartTitle(shownTitle);
        }
        switchPage(1);
        if (screen) {
            screen->replay(fixture.samples());
            screen->setIdleState();
        }
    }
    void clearShownRun() override
    {
        if (screen) {
            screen->setSerialNumber(QString());
            screen->initChart();
        }
    }
    bool screenRunning() const override { return screen && screen->isRunning(); }
    Prompts &prompts() override { return scripted; }
    RunStarter *runStarter() const override { return const_cast<RunStarter *>(&starter); }

    QTemporaryDir dir;
    CFixture fixture;
    RunStarter starter { &fixture };
    QSettings settings;
    ScriptedPrompts scripted;
    CTesterCtrlWidget *screen = nullptr;
    QList<int> pageSteps;
    int updates = 0;
};
