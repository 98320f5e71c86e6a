/*
 * The update window ties a file choice, a port choice and one FirmwareUpload over a member Telvo
 * together. choosePath previews an image, and the Update button loads it again, picks a port,
 * opens it and starts the upload. uploadFinished closes the port and reports how it ended. done
 * asks before the window closes during an upload. Every modal question goes through prompts, which
 * points at the owned default unless a test sets its own.
 */
#include "updateform.h"

#include "adapterports.h"
#include "cfwxprotocol.h"
#include "ui_updateform.h"
#include "updateprompts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPushButton>

UpdateForm::UpdateForm(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::UpdateForm>())
    , defaultPrompts(std::make_unique<UpdatePrompts>())
    , prompts(defaultPrompts.get())
{
    ui->setupUi(this);
    connect(&upload, &FirmwareUpload::message, this, &UpdateForm::appendMessage);
    connect(&upload, &FirmwareUpload::progress, this, &UpdateForm::showPackets);
    // Starts with an empty bar, since no image is chosen yet.
    showPackets(0, 0);
    connect(&upload, &FirmwareUpload::finished, this, &UpdateForm::uploadFinished);
}

UpdateForm::~UpdateForm()
{
    // The upload is stopped before its port is closed, while both members are still alive.
    upload.stop();
    telvo.close();
    qDebug("~UpdateForm");
}

void UpdateForm::setPrompts(UpdatePrompts *p)
{
    // A null pointer falls back to the owned default; a pointer that is set is not owned and must
    // outlive its use.
    prompts = p ? p : defaultPrompts.get();
}

void UpdateForm::appendMessage(const QString &text)
{
    ui->edt_msg->appendPlainText(text);
}

void UpdateForm::choosePath(const QString &path)
{
    ui->edt_path->setText(path);
    appendMessage(tr("Choose file:  %1").arg(path));
    // An empty path, as from a cancelled Browse, clears the packet count.
    if (path.isEmpty()) {
        showPackets(0, 0);
        return;
    }
    // Show what the image holds before anything is sent, so a wrong image is seen in time.
    CFwxProtocol image;
    const QString refusal = FirmwareUpload::loadImage(image, path);
    appendMessage(refusal.isEmpty() ? FirmwareUpload::summary(image) : refusal);
    showPackets(0, refusal.isEmpty() ? FirmwareUpload::packetCount(image) : 0);
}

void UpdateForm::showPackets(int sent, int total)
{
    // Without an image there is no count to show; "0 / 1" would be a made-up one.
    ui->progressBar->setTextVisible(total > 0);
    // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1.
    ui->progressBar->setRange(0, qMax(total, 1));
    ui->progressBar->setValue(sent);
}

void UpdateForm::on_btn_browse_clicked()
{
    choosePath(prompts->openFileName(this, tr("File"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/program/"), tr("FWX File(*.fwx)")));
}

QString UpdateForm::choosePort()
{
    const QStringList ports = AdapterPorts::matching();
    if (ports.isEmpty()) {
        appendMessage(tr("No USB serial adapter of the instrument (%1) found; nothing was sent.")
                          .arg(AdapterPorts::identifiers()));
        return {};
    }
    if (ports.size() == 1)
        return ports.first();
    // Two benches on one computer: only the operator knows which one is meant.
    const int chosen = prompts->chooseItem(
        this, tr("Port"), tr("Several instrument adapters are attached. Send the image to:"), ports);
    // Covers a cancel (-1) and an index from a test prompt that lies outside the list.
    if (chosen < 0 || chosen >= ports.size()) {
        appendMessage(tr("No port chosen; nothing was sent."));
        return {};
    }
    return ports.at(chosen);
}

void UpdateForm::on_btn_update_clicked()
{
    if (upload.isRunning())
        return;
    const QString path = ui->edt_path->text();
    if (path.isEmpty()) {
        appendMessage(tr("Please choose a fwx file."));
        return;
    }
    CFwxProtocol image;
    // The file is read again at click time, so it may have changed since it was chosen.
    const QString refusal = FirmwareUpload::loadImage(image, path);
    qDebug(image.isValid() ? "true" : "false");
    qDebug("open fwx");
    if (!refusal.isEmpty()) {
        appendMessage(refusal);
        return;
    }
    const QString port = choosePort();
    if (port.isEmpty())
        return;
    ui->label_port->setText(tr("Port: %1").arg(port));
    appendMessage(tr("Port: %1").arg(port));
    if (!telvo.open(port)) {
        appendMessage(tr("Cannot open %1 (%2); nothing was sent.").arg(port, telvo.errorString()));
        return;
    }
    if (!upload.start(image)) {
        // The port is released when start refuses, so the next click can open it again.
        telvo.close();
        return;
    }
    // The buttons are disabled only once the upload runs; they are enabled again in
    // uploadFinished.
    setBusy(true);
}

void UpdateForm::setBusy(bool busy)
{
    ui->btn_browse->setEnabled(!busy);
    ui->btn_update->setEnabled(!busy);
}

void UpdateForm::uploadFinished(FirmwareUpload::Outcome outcome)
{
    // Counts and the error text are read before close, so the message describes this upload.
    const int sent = upload.packetsSent();
    const int total = upload.packetsTotal();
    const QString error = telvo.errorString();
    // Closed after every upload, so the next "Update" can open it again.
    telvo.close();
    setBusy(false);
    // Completed adds nothing here.
    if (outcome == FirmwareUpload::WriteFailed)
        appendMessage(tr("Writing to the port failed after %1 of %2 packets (%3): the update is "
                         "incomplete and the instrument needs the update again.")
                          .arg(sent)
                          .arg(total)
                          .arg(error));
    else if (outcome == FirmwareUpload::Stopped)
        appendMessage(tr("Update stopped after %1 of %2 packets: the instrument needs the update again.")
                          .arg(sent)
                          .arg(total));
}

void UpdateForm::done(int result)
{
    // Accept, reject and the window's close button all end in done, so this one check covers every
    // way of closing.
    if (upload.isRunning()) {
        const bool stop = prompts->confirm(this, tr("Stop the update?"),
            tr("The firmware is still being sent. An instrument whose update stops half-way does not "
               "start until it is updated again.\n\nStop the update?"));
        // The upload may have ended while the question was open.
        if (upload.isRunning()) {
            if (stop)
                upload.stop(); // the dialog stays open to say what that means
            return;
        }
        // If the upload ended while the question was open, yes closes the window and no keeps it.
        if (!stop)
            return;
    }
    QDialog::done(result);
}
