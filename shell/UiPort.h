#pragma once
// Everything the window asks of the user or the desktop goes through this port: message boxes,
// the open-file dialog, process starts and opening web addresses. The program hands the window a
// QtUiPort; tests hand it a scripted double and read back what was asked.
#include <QString>
#include <QStringList>
#include <QUrl>

#include "MessageBox.h"

namespace cartsmith {

class UiPort {
public:
    virtual ~UiPort() = default;

    // A modal box. An empty title shows the application title "Cartsmith".
    virtual BoxAnswer showMessage(const MessageBoxRequest& request) = 0;

    // The open-file dialog. `filter` uses the Windows form "Name|*.EXT" or Qt's "Name (*.ext)".
    // An empty list means the user cancelled.
    virtual QStringList openFiles(const QString& title, const QString& filter, bool multiSelect) = 0;

    // Starts a program without a shell and without waiting for it.
    virtual bool startProcess(const QString& program, const QStringList& arguments) = 0;

    // Opens a web address in the user's browser.
    virtual bool openUrl(const QUrl& url) = 0;
};

}  // namespace cartsmith
