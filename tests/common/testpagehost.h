#pragma once

#include "cfixture.h"
#include "pagehost.h"
#include "runstarter.h"
#include "scriptedprompts.h"

#include <QList>
#include <QSettings>
#include <QTemporaryDir>

class CTesterCtrlWidget;

// Stands in for the main window: a fixture without a link and its run starter, an INI settings
// store in a temporary folder, and dialogs answered from a script.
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
    CTesterCtrlWidget *testScreen() const override { return screen; }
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
