// cartbench: the window, its three tab controllers, start-up, then the event loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "AddNes.h"
#include "QtUiPort.h"
#if CARTBENCH_HAS_BUILDERS
#include "MultiCartTab.h"
#include "NesRomTab.h"
#endif
#if CARTBENCH_HAS_SAVETOOLS
#include "SaveToolPanel.h"
#endif

// The controllers live in their subsystems' namespaces.
namespace cartsmith::builders {}
namespace cartsmith::savetools {}
using namespace cartsmith;
using namespace cartsmith::builders;
using namespace cartsmith::savetools;

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cartsmith"));

    cartsmith::QtUiPort ui;
    cartsmith::FormEnvironment environment;
    environment.ui = &ui;
    cartsmith::AddNes form(environment);
    ui.setParentWindow(&form);

#if CARTBENCH_HAS_BUILDERS
    MultiCartTab multiCart(form);
    NesRomTab nesRom(form);
#endif
#if CARTBENCH_HAS_SAVETOOLS
    SaveToolPanel saveTools(form);
#endif

    form.StartUp();
    form.show();

    // For the start-time benchmark: report the time from process start to the first shown frame
    // and quit. The environment is read only here, never by the window.
    if (std::getenv("CARTBENCH_EXIT_WHEN_SHOWN") != nullptr) {
        QTimer::singleShot(0, &app, [&clock] {
            std::printf("shown after %.3f ms\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
            std::fflush(stdout);
            std::_Exit(0);
        });
    }
    return QApplication::exec();
}
