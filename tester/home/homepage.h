#pragma once

#include "testparameters.h"
#include "unitsetting.h"

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class PageHost;
class QLabel;
class QListWidgetItem;
class QMenu;

namespace Ui
{
class HomePage;
}

// Page 0 of the window: the template list with its filter, the parameter
// editor with its units and limits, and the way to the test screen (a new
// test, or a stored record). It edits its own copy of the parameters and
// hands them to the fixture on "Upload" and "Setup project".
class HomePage : public QWidget
{
    Q_OBJECT
public:
    // The template selected or saved last, pressures in kPa.
    struct EditRecord {
        QString fixtureName;
        TestParameters params;
        UnitSetting unitSetting;
    };

    explicit HomePage(PageHost *host, QWidget *parent = nullptr);
    ~HomePage() override;

    void showEditor(bool show);
    void loadTemplates(const QString &pattern);
    void refreshTemplates(const QString &pattern);
    void loadUnitSettings();
    // Opens a stored test record on the test screen; false (after telling the
    // operator) when the file is not a record file or cannot be read.
    bool openProjectFile(const QString &fileName);

    const EditRecord &editingRecord() const { return editRecord; }

    // A run that ended without a verdict while this page was shown: says so
    // and offers the way to its curve, until cleared.
    void showRunNotice(const QString &text);
    void clearRunNotice();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_btn_newproject_clicked();
    void on_btn_openproject_clicked();
    void on_listWidget_itemClicked(QListWidgetItem *item);
    void on_btn_tpConfigure_clicked();
    void on_btn_importImg_clicked();
    void on_btn_Cancel_clicked();
    void on_btn_tpSave_clicked();
    void on_btn_updateprogram_clicked();
    void on_historyButton_clicked();
    void on_edt_filter_editingFinished();
    void on_actionDeleteTemplate_triggered(bool checked);
    void on_doubleSpinBox_vacuumReference_editingFinished();
    void on_doubleSpinBox_pressureReference_editingFinished();
    void on_doubleSpinBox_airVacuum_editingFinished();
    void on_comboUnits_currentIndexChanged(const QString &arg1);

private:
    // The template's picture in the editor, fitted to the room the editor leaves it.
    void showEditorPicture(const QString &path);
    void fitEditorPicture();
    QPixmap editorPicture;
    void showRunOnScreen();
    // The setup the editor shows, checked as a save checks it; false (after
    // telling the operator why) when it cannot be used.
    bool editorSetup(QString *name, TestParameters *params, UnitSetting *unit);
    // Opening another template than the one set up leaves no run of that one
    // on the test screen to be saved under the wrong name.
    void clearRunOfOtherTemplate();
    void selectBlank();
    // templateFile: the entry's file name inside the template folder.
    void selectTemplate(const QString &templateFile);
    void showValues();
    void setLimits(double limit, const QStringList &labels);
    TestParameters formValues(double rate) const;
    // The editor's pressure limit of the current unit, in kPa.
    double storedLimit() const;
    // Why the form cannot be saved as it is; empty when it can.
    QString saveRefusal(const QString &name, const QString &unitName, double rate) const;
    // Tells the operator that a minimum just typed was moved to its target (shown values).
    void tellMinimumMoved(const QString &what, double typed, double set, const QString &why);
    // What the editing rules changed between the typed and the saved values, one line each.
    static QStringList ruleChanges(
        const TestParameters &before, const TestParameters &after, const UnitSetting &unit);
    void storeCurrentUnit();
    bool isBlankEntry(const QString &text) const;
    QString blankPicture() const;

    // List entries keep the file they were read from under this role.
    static constexpr int TemplateFileRole = Qt::UserRole + 1;

    std::unique_ptr<Ui::HomePage> ui;
    PageHost *host = nullptr;
    QMenu *contextMenu = nullptr;
    QLabel *runNoticeLabel = nullptr;
    QWidget *showRunButton = nullptr;
    QMap<QString, UnitSetting> unitSettings;
    EditRecord editRecord;
    // The four pressures as the editors showed them when they were last
    // filled from editRecord: an editor still showing its value was not
    // edited, and its stored value is saved as it was read.
    TestParameters shownValues;
};
