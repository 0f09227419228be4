#include "ScriptedUiPort.h"

namespace cartsmith {

BoxAnswer ScriptedUiPort::showMessage(const MessageBoxRequest& request) {
    messages.push_back(request);
    if (onMessage) onMessage(request);
    if (!messageAnswers.empty()) {
        const BoxAnswer answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    return request.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

QStringList ScriptedUiPort::openFiles(const QString& title, const QString& filter,
                                      bool multiSelect) {
    fileDialogs.push_back({title, filter, multiSelect});
    if (fileAnswers.empty()) return {};
    QStringList answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

bool ScriptedUiPort::startProcess(const QString& program, const QStringList& arguments) {
    processes.push_back({program, arguments});
    return processResult;
}

bool ScriptedUiPort::openUrl(const QUrl& url) {
    urls.push_back(url);
    return urlResult;
}

QStringList ScriptedUiPort::messageTexts() const {
    QStringList texts;
    for (const MessageBoxRequest& m : messages) texts << QString::fromStdString(m.text);
    return texts;
}

void ScriptedUiPort::clear() {
    messages.clear();
    fileDialogs.clear();
    processes.clear();
    urls.clear();
    messageAnswers.clear();
    fileAnswers.clear();
}

}  // namespace cartsmith
