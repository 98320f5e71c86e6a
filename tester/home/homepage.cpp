#include "homepage.h"

#include "records/cprojectreader.h"

#include "cconfigure.h"
#include "cfixture.h"
#include "homepaths.h"
#include "lazyiconengine.h"
#include "pagehost.h"
#include "parameterrules.h"
#include "prompts.h"
#include "runstarter.h"
#include "templatefile.h"
#include "templatepicture.h"
#include "ui_homepage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include <cmath>

// Names pass the template rules on save; the upload must then take them whole.
static_assert(
    TemplateFile::MaxNameBytes <= CConfigure::MaxNameBytes, "a template's name must fit the upload");

namespace
{

// The editor's limits in the two units it knows; the same range of the instrument.
const double KpaLimit = ParameterRules::KpaLimit;
const double PsiLimit = 8.7;
// Largest picture shown in the editor: the size templates store.
const QSize PreviewSize(180, 250);

// A rate that cannot convert (absent, zero, negative, not finite) counts as 0:
// values show as 0 and cannot be saved in that unit.
double usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
}

double negative(double value)
{
    return value > 0.0 ? -value : value;
}

// An operator's photo can be far larger than the page; show it within the
// size it will be stored in.
void showPicture(QLabel *label, const QString &path)
{
    if (!TemplateFile::pictureFits(path, "not shown")) {
        label->clear();
        return;
    }
    QPixmap picture(path);
    if (picture.width() > PreviewSize.width() || picture.height() > PreviewSize.height())
        picture = picture.scaled(PreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(picture);
}

// The chart title of a reopened record: the fixture, then the file, the run's
// start in local time and the part's serial number where the record keeps them.
// Rich text: a name like "<A>" must not become markup.
QString recordTitle(
    const QString &fixtureName, const QString &baseName, const QDateTime &start, const QString &serialNumber)
{
    QStringList details { baseName.toHtmlEscaped() };
    if (start.isValid())
        details << start.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!serialNumber.isEmpty())
        details << HomePage::tr("Serial No. %1").arg(serialNumber.toHtmlEscaped());
    return QStringLiteral("<h4 align='center'>%1</h4><h5 align='center'>%2</h5>")
        .arg(fixtureName.toHtmlEscaped(), details.join(QStringLiteral(" \u2014 ")));
}

} // namespace

HomePage::HomePage(PageHost *host, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HomePage>())
    , host(host)
{
    // Made before the form so that connecting slots by name finds the action.
    contextMenu = new QMenu(this);
    QAction *deleteAction = contextMenu->addAction(tr("Delete"));
    deleteAction->setObjectName(QStringLiteral("actionDeleteTemplate"));
    ui->setupUi(this);
    runNoticeLabel = new QLabel(this);
    runNoticeLabel->setObjectName(QStringLiteral("runNoticeLabel"));
    runNoticeLabel->setWordWrap(true);
    runNoticeLabel->setAlignment(Qt::AlignCenter);
    QPalette amber = runNoticeLabel->palette();
    amber.setBrush(QPalette::All, QPalette::WindowText, QColor(176, 96, 0));
    runNoticeLabel->setPalette(amber);
    auto *showRun = new QPushButton(tr("Show the run"), this);
    showRun->setObjectName(QStringLiteral("showRunButton"));
    connect(showRun, &QPushButton::clicked, this, &HomePage::showRunOnScreen);
    showRunButton = showRun;
    // Under the page's actions, where the operator looks after being sent here.
    const int at = ui->verticalLayout_actions->indexOf(ui->historyButton) + 1;
    ui->verticalLayout_actions->insertWidget(at, runNoticeLabel);
    ui->verticalLayout_actions->insertWidget(at + 1, showRunButton);
    // The editor's picture gives way to the values below it in a low window:
    // it is scaled to the room left, never above its own size.
    ui->edtImg->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    ui->edtImg->setMinimumHeight(48);
    ui->edtImg->installEventFilter(this);
    // The keyboard selects as a click does: the arrow keys move to a template
    // and show it in the editor, and Enter shows the current one. A click
    // moves the current entry too; its own signal shows it.
    connect(ui->listWidget, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (current && ui->listWidget->hasFocus() && QApplication::mouseButtons() == Qt::NoButton)
            on_listWidget_itemClicked(current);
    });
    connect(ui->listWidget, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (QApplication::mouseButtons() == Qt::NoButton)
            on_listWidget_itemClicked(item);
    });
    clearRunNotice();
    showEditor(false);
    loadTemplates(QStringLiteral("*"));
    loadUnitSettings();
}

HomePage::~HomePage()
{
    qDebug("~HomePage");
}

void HomePage::showEditor(bool show)
{
    if (show)
        showValues();
    ui->templateWidget->setVisible(show);
    ui->gridLayout->setColumnStretch(2, show ? 2 : 0);
}

void HomePage::loadTemplates(const QString &pattern)
{
    const QDir dir(HomePaths::templateDir());
    const QFileInfoList files
        = dir.entryInfoList({ pattern + QStringLiteral(".tp") }, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty())
        qDebug("no *.tp file.");
    else
        qDebug() << "*.tp file count : " << files.size();
    for (const QFileInfo &info : files) {
        // A file past the size of any real template is left out like one that cannot be opened.
        if (CProjectReader::isTooLarge(info.filePath()))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const TemplateContent content = TemplateFile::read(&file);
        // No picture named: the one a template saved without a picture gets.
        const QIcon icon = LazyIconEngine::icon(dir.filePath(TemplateFile::imageFor(content.image)));
        // A file that gives no name (empty, not a template) is listed under its
        // file name, so the operator can see it and delete it.
        auto *item = new QListWidgetItem(
            icon, content.fixtureName.isEmpty() ? info.fileName() : content.fixtureName);
        // Selecting and deleting go to the file the entry was read from: its
        // stored name may differ from the file name (a copied template), and
        // then names another template's file or none at all.
        item->setData(TemplateFileRole, info.fileName());
        ui->listWidget->addItem(item);
    }
    ui->listWidget->addItem(new QListWidgetItem(LazyIconEngine::icon(blankPicture()), tr("blank")));
}

void HomePage::refreshTemplates(const QString &pattern)
{
    ui->listWidget->clear();
    loadTemplates(pattern);
}

void HomePage::loadUnitSettings()
{
    const QString path = HomePaths::configFile();
    QSettings config(path, QSettings::IniFormat);
    QStringList units = config.value(QStringLiteral("DefaultUnits/units")).toStringList();
    // A damaged file may still yield some keys; offer none rather than guess.
    if (config.status() == QSettings::FormatError || HomePaths::configIsDamaged(path)) {
        qWarning().noquote() << "unit configuration" << path << "is damaged - no units to offer";
        units.clear();
    }
    units.removeAll(QString());
    units.removeDuplicates();
    if (!QFileInfo::exists(path))
        qDebug().noquote() << "no unit configuration" << path << "- no units to offer";
    else if (units.isEmpty())
        qDebug().noquote() << "no units in" << path;

    for (const QString &name : units) {
        UnitSetting setting;
        setting.unit = name;
        setting.rate = config.value(name + QStringLiteral("/Rate")).toDouble();
        setting.xRange = config.value(name + QStringLiteral("/Xrange")).toStringList();
        setting.xTickCount = config.value(name + QStringLiteral("/XtickCount")).toInt();
        setting.yRange = config.value(name + QStringLiteral("/Yrange")).toStringList();
        setting.yTickCount = config.value(name + QStringLiteral("/YtickCount")).toInt();
        if (usableRate(setting.rate) == 0.0)
            qDebug().noquote() << "unit" << name << "has no usable rate; templates cannot be saved in it";
        unitSettings.insert(name, setting);
    }
    ui->comboUnits->insertItems(0, units);
    const int current
        = ui->comboUnits->findText(config.value(QStringLiteral("DefaultUnits/current-unit")).toString());
    if (current >= 0)
        ui->comboUnits->setCurrentIndex(current);
}

bool HomePage::openProjectFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    int kind = -1;
    if (suffix.compare(QLatin1String("kvr"), Qt::CaseInsensitive) == 0)
        kind = 0;
    else if (suffix.compare(QLatin1String("kpa"), Qt::CaseInsensitive) == 0)
        kind = 1;
    // The message names the file and why it was not opened on its second line.
    const auto refuse = [&](const QString &reason) {
        host->prompts().critical(this, tr("Open File Error"),
            tr("Catch an error: a wrong file path or unsupport file.") + QLatin1Char('\n')
                + tr("%1: %2").arg(QDir::toNativeSeparators(fileName), reason));
        return false;
    };
    if (kind < 0)
        return refuse(tr("only .kvr and .kpa test records can be opened"));
    CFixture *fixture = host->fixtureObject();
    // A record that is missing or cannot be read would show as an empty
    // test: say so and stay here instead.
    QString error;
    if (!fixture->loadRecord(fileName, kind, &error))
        return refuse(error);

    host->showRecord(recordTitle(
        fixture->fixtureName, QFileInfo(fileName).baseName(), fixture->startTime, fixture->serialNumber));
    return true;
}

void HomePage::showEditorPicture(const QString &path)
{
    showPicture(ui->edtImg, path);
    editorPicture = ui->edtImg->pixmap(Qt::ReturnByValue);
    fitEditorPicture();
}

void HomePage::fitEditorPicture()
{
    if (editorPicture.isNull())
        return;
    const QSize room = ui->edtImg->contentsRect().size();
    if (room.isEmpty())
        return;
    const QSize shown = editorPicture.size().boundedTo(room);
    ui->edtImg->setPixmap(shown == editorPicture.size()
            ? editorPicture
            : editorPicture.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->edtImg && event->type() == QEvent::Resize)
        fitEditorPicture();
    return QWidget::eventFilter(watched, event);
}

void HomePage::contextMenuEvent(QContextMenuEvent *event)
{
    if (!ui->listWidget->geometry().contains(event->pos()))
        return;
    setContextMenuPolicy(Qt::DefaultContextMenu);
    contextMenu->exec(event->globalPos());
}

void HomePage::on_btn_newproject_clicked()
{
    if (ui->listWidget->selectedItems().isEmpty()) {
        host->prompts().information(this, tr("warning"),
            tr("Please select a fixture before your setup project.\n"
               "if there is no selection, append a fixture at first.      "));
        return;
    }
    QString name;
    TestParameters params;
    UnitSetting unit;
    if (!editorSetup(&name, &params, &unit))
        return;
    if (RunStarter *starter = host->runStarter())
        starter->setSetup(name, params, unit);
    CFixture *fixture = host->fixtureObject();
    // The last run was of the old setup: nothing of it may be saved under this one.
    fixture->clearRecord();
    fixture->fixtureName = name;
    fixture->params = params;
    fixture->unitSetting = unit;
    // No run yet: no part and no start time to report.
    fixture->serialNumber.clear();
    fixture->startTime = QDateTime();
    host->setUpTest();
}

void HomePage::on_btn_openproject_clicked()
{
    QSettings &settings = host->settingsStore();
    const QString fileName = host->prompts().openFileName(this, tr("Open Project"),
        settings.value(QStringLiteral("lastOpenFilePath")).toString(),
        // Qt separates the patterns of a filter with blanks.
        tr("KVR File(*.kvr *.kpa)"));
    if (fileName.isEmpty())
        return;
    settings.setValue(QStringLiteral("lastOpenFilePath"), fileName);
    openProjectFile(fileName);
}

void HomePage::on_listWidget_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    ui->lab_picture->setPixmap(item->icon().pixmap(ui->lab_picture->size(), QIcon::Normal, QIcon::Off));
    ui->lab_describe->setText(item->text());
    if (isBlankEntry(item->text()))
        selectBlank();
    else
        selectTemplate(item->data(TemplateFileRole).toString());
    clearRunOfOtherTemplate();
}

void HomePage::clearRunOfOtherTemplate()
{
    CFixture *fixture = host->fixtureObject();
    RunStarter *starter = host->runStarter();
    if (!fixture || editRecord.fixtureName == fixture->fixtureName)
        return;
    if (host->screenRunning() || (starter && starter->isUploading()))
        return;
    fixture->clearRecord();
    host->clearShownRun();
    clearRunNotice();
}

void HomePage::showRunNotice(const QString &text)
{
    runNoticeLabel->setText(text);
    runNoticeLabel->show();
    showRunButton->show();
}

void HomePage::clearRunNotice()
{
    runNoticeLabel->clear();
    runNoticeLabel->hide();
    showRunButton->hide();
}

void HomePage::showRunOnScreen()
{
    host->switchPage(1);
}

void HomePage::selectBlank()
{
    editRecord.fixtureName.clear();
    editRecord.params = TestParameters();
    showEditorPicture(blankPicture());
    ui->lineEdit_image->clear();
    ui->lineEdit_FixtureName->clear();
    showEditor(true);
}

void HomePage::selectTemplate(const QString &templateFile)
{
    const QDir dir(HomePaths::templateDir());
    const QString fileName = dir.absoluteFilePath(templateFile);
    if (templateFile.isEmpty() || !QFileInfo::exists(fileName)) {
        host->prompts().critical(this, tr("Exception"), tr("Can not find out this feature template file."));
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        host->prompts().critical(this, tr("Exception"), tr("Can not open this feature template file."));
        return;
    }
    TemplateContent content = TemplateFile::read(&file);
    file.close();
    // Damaged past its name (empty, not XML): nothing there to edit or upload.
    if (content.fixtureName.isEmpty()) {
        host->prompts().critical(this, tr("Exception"), tr("Can not find out this feature template file."));
        return;
    }

    // Old or hand-edited templates may hold values the editor would never
    // allow; they would reach the instrument unchanged on "Upload".
    const TestParameters asRead = content.params;
    ParameterRules::clampToLimits(content.params, storedLimit());
    ParameterRules::applyEditingRules(content.params);
    if (content.params != asRead)
        qDebug().noquote() << "template" << fileName << "holds values outside the editor's limits; corrected";

    const QString picture = content.image.isEmpty() ? QString() : dir.absoluteFilePath(content.image);
    showEditorPicture(picture);
    ui->lineEdit_image->setText(picture);
    ui->lineEdit_FixtureName->setText(content.fixtureName);
    editRecord.fixtureName = content.fixtureName;
    editRecord.params = content.params;
    showEditor(true);
}

void HomePage::on_btn_tpConfigure_clicked()
{
    RunStarter *starter = host->runStarter();
    QString name;
    TestParameters params;
    UnitSetting unit;
    if (!starter || !editorSetup(&name, &params, &unit))
        return;
    // What is uploaded is also what the next run starts with.
    starter->setSetup(name, params, unit);
    starter->upload();
}

bool HomePage::editorSetup(QString *name, TestParameters *params, UnitSetting *unit)
{
    *name = ui->lineEdit_FixtureName->text();
    const QString unitName = ui->comboUnits->currentText();
    *unit = unitSettings.value(unitName);
    const QString refusal = saveRefusal(*name, unitName, unit->rate);
    if (!refusal.isEmpty()) {
        host->prompts().information(this, tr("Info"), refusal);
        return false;
    }
    *params = formValues(unit->rate);
    ParameterRules::applyEditingRules(*params);
    return true;
}

void HomePage::on_btn_importImg_clicked()
{
    const QString fileName = host->prompts().openFileName(this, tr("Open Image"),
        host->settingsStore().value(QStringLiteral("lastPicFilePath")).toString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    if (fileName.isEmpty())
        return;
    // The template keeps the picture it had.
    QSize size;
    if (!TemplateFile::pictureFits(fileName, "not imported", &size)) {
        host->prompts().information(this, tr("Info"),
            tr("The picture is %1 x %2 pixels; pictures up to %3 x %3 pixels can be used.")
                .arg(size.width())
                .arg(size.height())
                .arg(TemplateFile::MaxPictureSide));
        return;
    }
    ui->lineEdit_image->setText(fileName);
    showEditorPicture(fileName);
}

void HomePage::on_btn_Cancel_clicked()
{
    // Cancelled edits must not travel with the next "Setup project".
    showEditor(false);
    showValues();
}

void HomePage::on_btn_tpSave_clicked()
{
    const QString name = ui->lineEdit_FixtureName->text();
    const QString unitName = ui->comboUnits->currentText();
    const UnitSetting unit = unitSettings.value(unitName);
    const QString refusal = saveRefusal(name, unitName, unit.rate);
    if (!refusal.isEmpty()) {
        host->prompts().information(this, tr("Info"), refusal);
        return;
    }

    editRecord.fixtureName = name;
    editRecord.unitSetting = unit;
    editRecord.params = formValues(unit.rate);
    const TestParameters asTyped = editRecord.params;
    ParameterRules::applyEditingRules(editRecord.params);
    const QStringList changes = ruleChanges(asTyped, editRecord.params, unit);

    const QString dir = HomePaths::templateDir();
    const QString picturePath = ui->lineEdit_image->text();
    const TemplateContent content { name, TemplateFile::imageFor(picturePath), editRecord.params };
    QString error;
    if (!TemplateFile::write(QDir(dir).absoluteFilePath(name + QStringLiteral(".tp")), content, &error)) {
        // Without its folder there is no file of that name to write; any other
        // failure (a full disk, a folder not ours to write) is told with its reason.
        host->prompts().information(this, tr("Info"),
            QFileInfo(dir).isDir() ? tr("The template \"%1\" could not be saved: %2.").arg(name, error)
                                   : tr("There is no this file named%1").arg(name));
        return;
    }
    if (!picturePath.isEmpty())
        TemplateFile::copyPicture(picturePath, dir);
    storeCurrentUnit();
    showEditor(false);
    refreshTemplates(QStringLiteral("*"));
    if (!changes.isEmpty())
        host->prompts().information(this, tr("Info"),
            tr("The template \"%1\" was saved with these values changed:").arg(name) + QLatin1Char('\n')
                + changes.join(QLatin1Char('\n')));
}

QStringList HomePage::ruleChanges(
    const TestParameters &before, const TestParameters &after, const UnitSetting &unit)
{
    const QLocale locale;
    const auto shown = [&](double stored) { return locale.toString(stored * unit.rate, 'f', 2); };
    QStringList changes;
    const auto note = [&](double from, double to, const QString &what, const QString &why) {
        if (from != to)
            changes << tr("%1: %2 \u2192 %3 %4 (%5)").arg(what, shown(from), shown(to), unit.unit, why);
    };
    note(before.pressureMin, after.pressureMin, tr("Pressure min."),
        tr("a minimum cannot lie above its target"));
    note(before.vacuumTarget, after.vacuumTarget, tr("Vacuum target"), tr("a vacuum is never positive"));
    note(before.vacuumMin, after.vacuumMin, tr("Vacuum min."),
        before.vacuumMin > 0.0 && after.vacuumMin == -before.vacuumMin
            ? tr("a vacuum is never positive")
            : tr("a minimum cannot lie beyond its target"));
    return changes;
}

QString HomePage::saveRefusal(const QString &name, const QString &unitName, double rate) const
{
    switch (TemplateFile::checkName(name)) {
    case TemplateFile::NameProblem::None:
        break;
    case TemplateFile::NameProblem::Empty:
        return tr("Please type a fixture name first.");
    case TemplateFile::NameProblem::Separator:
        return tr("A fixture name cannot contain \"/\" or \"\\\".");
    case TemplateFile::NameProblem::LeadingDot:
        return tr("A fixture name cannot start with \".\".");
    case TemplateFile::NameProblem::Reserved:
        return tr("\"%1\" is the name of the empty template; please choose another name.").arg(name);
    case TemplateFile::NameProblem::BadCharacter:
        return tr("A fixture name cannot contain tabs or other control characters.");
    case TemplateFile::NameProblem::TooLong:
        return tr(
            "The fixture name is too long: it takes %1 bytes, and a template's file name and the upload "
            "to the instrument hold at most %2.")
            .arg(name.toUtf8().size())
            .arg(TemplateFile::MaxNameBytes);
    }
    // Dividing by the rate would store infinities.
    if (usableRate(rate) == 0.0)
        return unitName.isEmpty()
            ? tr("No pressure unit is configured, so the template cannot be saved.")
            : tr("The unit \"%1\" has no conversion rate in the configuration, so the template cannot be "
                 "saved.")
                  .arg(unitName);
    return QString();
}

void HomePage::on_btn_updateprogram_clicked()
{
    host->updateDevice();
}

void HomePage::on_historyButton_clicked()
{
    host->showHistory();
}

void HomePage::on_edt_filter_editingFinished()
{
    refreshTemplates(QStringLiteral("%1*").arg(ui->edt_filter->text()));
}

void HomePage::on_actionDeleteTemplate_triggered(bool checked)
{
    Q_UNUSED(checked)
    const QDir dir(HomePaths::templateDir());
    const QList<QListWidgetItem *> selected = ui->listWidget->selectedItems();
    for (const QListWidgetItem *item : selected) {
        const QString name = item->text();
        qDebug().noquote() << name;
        if (isBlankEntry(name))
            continue;
        // The file the entry was listed from, never one its stored name points at.
        const QString templateFile = item->data(TemplateFileRole).toString();
        qDebug(!templateFile.isEmpty() && QFile::remove(dir.filePath(templateFile)) ? "true" : "false");
    }
    refreshTemplates(QStringLiteral("*"));
    ui->lab_describe->clear();
    ui->lab_picture->clear();
}

void HomePage::on_doubleSpinBox_vacuumReference_editingFinished()
{
    QDoubleSpinBox *minimum = ui->doubleSpinBox_vacuumReference;
    minimum->setValue(negative(minimum->value()));
    const double target = negative(ui->doubleSpinBox_airVacuum->value());
    if (target > minimum->value()) {
        const double typed = minimum->value();
        minimum->setValue(target);
        tellMinimumMoved(tr("Vacuum min."), typed, target, tr("a minimum cannot lie beyond its target"));
    }
}

void HomePage::on_doubleSpinBox_pressureReference_editingFinished()
{
    QDoubleSpinBox *minimum = ui->doubleSpinBox_pressureReference;
    if (minimum->value() > ui->doubleSpinBox_airPressure->value()) {
        const double typed = minimum->value();
        minimum->setValue(ui->doubleSpinBox_airPressure->value());
        tellMinimumMoved(
            tr("Pressure min."), typed, minimum->value(), tr("a minimum cannot lie above its target"));
    }
}

void HomePage::tellMinimumMoved(const QString &what, double typed, double set, const QString &why)
{
    const QLocale locale;
    host->prompts().information(this, tr("Info"),
        tr("%1: %2 \u2192 %3 %4 (%5)")
            .arg(what, locale.toString(typed, 'f', 2), locale.toString(set, 'f', 2),
                ui->comboUnits->currentText(), why));
}

void HomePage::on_doubleSpinBox_airVacuum_editingFinished()
{
    ui->doubleSpinBox_airVacuum->setValue(negative(ui->doubleSpinBox_airVacuum->value()));
}

void HomePage::on_comboUnits_currentIndexChanged(const QString &arg1)
{
    editRecord.unitSetting = unitSettings.value(arg1);
    const QString &unit = editRecord.unitSetting.unit;
    if (unit.compare(QLatin1String("psi"), Qt::CaseInsensitive) == 0)
        setLimits(PsiLimit,
            { tr("Pressure target:\nlimit(0, 8.7)"), tr("Pressure min.\nlimit(0, 8.7)"),
                tr("Vacuum target:\nlimit(-8.7, 0)"), tr("Vacuum min.\nlimit(-8.7, 0)") });
    else if (unit.compare(QLatin1String("kPa"), Qt::CaseInsensitive) == 0)
        setLimits(KpaLimit,
            { tr("Pressure target:\nlimit(0, 60)"), tr("Pressure min.\nlimit(0, 60)"),
                tr("Vacuum target:\nlimit(-60, 0)"), tr("Vacuum min.\nlimit(-60, 0)") });
    for (QLabel *label : { ui->label_unit1, ui->label_unit2, ui->label_unit3, ui->label_unit4 })
        label->setText(arg1);
    showValues();
    update();
}

void HomePage::showValues()
{
    const double rate = usableRate(editRecord.unitSetting.rate);
    const TestParameters &p = editRecord.params;
    ui->doubleSpinBox_airPressure->setValue(p.pressureTarget * rate);
    ui->doubleSpinBox_pressureReference->setValue(p.pressureMin * rate);
    ui->doubleSpinBox_airVacuum->setValue(p.vacuumTarget * rate);
    ui->doubleSpinBox_vacuumReference->setValue(p.vacuumMin * rate);
    ui->spinBox_PressureHoldTime->setValue(p.pressureHoldTime);
    ui->spinBox_VacuumHoldTime->setValue(p.vacuumHoldTime);
    shownValues.pressureTarget = ui->doubleSpinBox_airPressure->value();
    shownValues.pressureMin = ui->doubleSpinBox_pressureReference->value();
    shownValues.vacuumTarget = ui->doubleSpinBox_airVacuum->value();
    shownValues.vacuumMin = ui->doubleSpinBox_vacuumReference->value();
}

void HomePage::setLimits(double limit, const QStringList &labels)
{
    ui->label_2->setText(labels.at(0));
    ui->label_4->setText(labels.at(1));
    ui->label_7->setText(labels.at(2));
    ui->label_11->setText(labels.at(3));
    ui->doubleSpinBox_airPressure->setMaximum(limit);
    ui->doubleSpinBox_pressureReference->setMaximum(limit);
    ui->doubleSpinBox_airVacuum->setRange(-limit, limit);
    ui->doubleSpinBox_vacuumReference->setRange(-limit, limit);
}

TestParameters HomePage::formValues(double rate) const
{
    // The editors round to two decimals of the shown unit: converting an
    // untouched value back would move it (30 kPa saved from psi as 29.992).
    // So an editor that still shows what it was filled with gives the stored
    // value, unless the editor had to clamp it to its limits.
    const auto take = [&](const QDoubleSpinBox *box, double shown, double stored) {
        const double halfStep = 0.5 * std::pow(10.0, -box->decimals());
        const bool untouched = box->value() == shown && std::abs(stored * rate - shown) <= halfStep * (1.0 + 1e-9);
        return untouched ? stored : box->value() / rate;
    };
    const TestParameters &read = editRecord.params;
    TestParameters p;
    p.pressureTarget = take(ui->doubleSpinBox_airPressure, shownValues.pressureTarget, read.pressureTarget);
    p.pressureMin = take(ui->doubleSpinBox_pressureReference, shownValues.pressureMin, read.pressureMin);
    p.pressureHoldTime = ui->spinBox_PressureHoldTime->value();
    p.vacuumTarget = take(ui->doubleSpinBox_airVacuum, shownValues.vacuumTarget, read.vacuumTarget);
    p.vacuumMin = take(ui->doubleSpinBox_vacuumReference, shownValues.vacuumMin, read.vacuumMin);
    p.vacuumHoldTime = ui->spinBox_VacuumHoldTime->value();
    return p;
}

double HomePage::storedLimit() const
{
    const double rate = usableRate(editRecord.unitSetting.rate);
    return rate > 0.0 ? ui->doubleSpinBox_airPressure->maximum() / rate : KpaLimit;
}

void HomePage::storeCurrentUnit()
{
    QSettings config(HomePaths::configFile(), QSettings::IniFormat);
    config.setValue(QStringLiteral("DefaultUnits/current-unit"), ui->comboUnits->currentText());
    config.sync();
    if (config.status() != QSettings::NoError)
        qDebug().noquote() << "cannot write" << config.fileName();
}

bool HomePage::isBlankEntry(const QString &text) const
{
    return TemplateFile::isBlankName(text) || text == tr("blank");
}

QString HomePage::blankPicture() const
{
    // No suffix: the image reader finds blank.png, blank.jpg, ...
    return HomePaths::templateDir() + QStringLiteral("/blank");
}
