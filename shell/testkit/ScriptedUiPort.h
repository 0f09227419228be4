#pragma once
// A UiPort for tests: records every request and answers from scripted queues.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

#include "UiPort.h"

namespace cartsmith {

class ScriptedUiPort : public UiPort {
public:
    struct FileDialogCall {
        QString title;
        QString filter;
        bool multiSelect = false;
    };
    struct ProcessCall {
        QString program;
        QStringList arguments;
    };

    // Requests in the order they came.
    std::vector<MessageBoxRequest> messages;
    std::vector<FileDialogCall> fileDialogs;
    std::vector<ProcessCall> processes;
    std::vector<QUrl> urls;

    // Answers, taken from the front. An empty queue answers OK to an OK box and No to a Yes/No
    // box, and an empty file list (cancelled) to a dialog.
    std::deque<BoxAnswer> messageAnswers;
    std::deque<QStringList> fileAnswers;
    bool processResult = true;
    bool urlResult = true;
    // Runs while a box is "open", after it was recorded (a test can act as the user would).
    std::function<void(const MessageBoxRequest&)> onMessage;

    BoxAnswer showMessage(const MessageBoxRequest& request) override;
    QStringList openFiles(const QString& title, const QString& filter, bool multiSelect) override;
    bool startProcess(const QString& program, const QStringList& arguments) override;
    bool openUrl(const QUrl& url) override;

    // The texts of the boxes shown so far, as QStrings.
    QStringList messageTexts() const;
    void clear();
};

}  // namespace cartsmith
