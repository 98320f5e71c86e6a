#pragma once

#include "firmwareupload.h"
#include "telvo.h"

#include <QDialog>
#include <memory>

class UpdatePrompts;
namespace Ui
{
class UpdateForm;
}

// The update window: choose a ".fwx" image, see what it holds, and send it to the
// instrument's loader with progress. Closing while an upload runs asks first, because a
// half-written instrument does not start.
class UpdateForm : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateForm(QWidget *parent = nullptr);
    ~UpdateForm() override;

    // Fills the path field as Browse would, e.g. from the command line.
    void choosePath(const QString &path);
    bool isUploading() const { return upload.isRunning(); }

    // Test seams: answers for the modal dialogs (not owned; null restores the real
    // ones) and shorter pauses.
    void setPrompts(UpdatePrompts *prompts);
    void setTiming(const FirmwareUpload::Timing &timing) { upload.setTiming(timing); }

public slots:
    void done(int result) override;

private slots:
    void on_btn_browse_clicked();
    void on_btn_update_clicked();

private:
    void appendMessage(const QString &text);
    QString choosePort();
    void setBusy(bool busy);
    void showPackets(int sent, int total); // total 0: no image to send
    void uploadFinished(FirmwareUpload::Outcome outcome);

    std::unique_ptr<Ui::UpdateForm> ui; // the generated form stays private to the library
    Telvo telvo;
    FirmwareUpload upload { &telvo };
    std::unique_ptr<UpdatePrompts> defaultPrompts;
    UpdatePrompts *prompts;
};
