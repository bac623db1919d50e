// Takes the Linux screenshots of the documentation: runs the program on the display it is
// given, searches through 127.0.0.1, copies the first device, chooses the firmware file,
// upgrades, opens the About box, then upgrades every device found from the fleet window, and
// photographs the windows with ImageMagick's import after the search, after the upgrade, with
// the About box open and with the fleet window ready and in the middle of its run.
//
// usage: quarix_qt_screenshot_tour OUTPUT_DIR FIRMWARE_FILE
// The simulated devices must already answer on loopback, and the window must run where
// 127.0.0.1 is the only interface (a private network namespace), so the search stays there.
#include "tests/ui/driver.h"
#include "tests/ui/qt/gui_thread.h"

#include "res/resource.h"
#include "toolkit/win_types.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 15000;
constexpr int kCommandMs = 120000;
constexpr const char* kSucceeded =
    "The upgrade procedure has succeeded and the device is restarting...";

ui_test::Driver& D() {
    return ui_test::TheDriver();
}

constexpr const char* kFleetTitle = "Upgrade Devices";

// The place on the screen of the main dialog (or of the fleet window), once everything pending
// is painted.
QRect DialogArea(bool fleet) {
    return gui_thread::Call(
               [fleet] {
                   QApplication::processEvents();
                   for (QWidget* window : QApplication::topLevelWidgets()) {
                       const bool wanted =
                           fleet ? window->windowTitle() == kFleetTitle : !window->parentWidget();
                       if (qobject_cast<QDialog*>(window) && wanted && window->isVisible()) {
                           window->repaint();
                           return window->frameGeometry();
                       }
                   }
                   return QRect();
               },
               kWaitMs)
        .value_or(QRect());
}

bool Shoot(const QString& folder, const QString& name, bool fleet = false) {
    const QRect area = DialogArea(fleet);
    if (area.isEmpty())
        return false;
    // The X server shows what was flushed a moment ago; give it that moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const QString crop = QStringLiteral("%1x%2+%3+%4")
                             .arg(area.width())
                             .arg(area.height())
                             .arg(area.x())
                             .arg(area.y());
    const int status = QProcess::execute(QStringLiteral("import"),
                                         {QStringLiteral("-window"), QStringLiteral("root"),
                                          QStringLiteral("-crop"), crop, QStringLiteral("+repage"),
                                          folder + QLatin1Char('/') + name});
    std::fprintf(stderr, "%s %s\n", qPrintable(name), status == 0 ? "taken" : "failed");
    return status == 0;
}

bool Check(bool condition, const char* what) {
    if (!condition)
        std::fprintf(stderr, "screenshot tour: %s\n", what);
    return condition;
}

bool Tour(const QString& folder, const std::string& firmware) {
    if (!Check(D().Text(IDC_LOCAL_IP) == "127.0.0.1",
               "the drop-down does not offer 127.0.0.1 first; not searching"))
        return false;
    D().Click(IDC_SEARCH);
    if (!Check(D().WaitUntilIdle(kCommandMs), "the search did not end") ||
        !Check(!D().Rows(IDC_DEVICE_LIST).empty(), "no device answered") ||
        !Shoot(folder, QStringLiteral("linux-search.png")))
        return false;

    D().DoubleClickRow(IDC_DEVICE_LIST, 0);
    D().Click(IDC_SELECT);
    if (!Check(D().AnswerFileChooser(firmware, kWaitMs), "no file chooser") ||
        !Check(D().WaitUntilIdle(kWaitMs), "the file chooser did not close"))
        return false;
    D().Click(IDOK);
    if (!Check(D().WaitUntilIdle(kCommandMs), "the upgrade did not end") ||
        !Check(D().Text(IDC_STATUS) == kSucceeded, "the upgrade did not succeed") ||
        !Shoot(folder, QStringLiteral("linux-upgrade.png")))
        return false;

    D().ChooseSystemMenuItem(IDM_ABOUT);
    if (!Check(D().AboutBoxTexts(kWaitMs).has_value(), "no About box") ||
        !Shoot(folder, QStringLiteral("linux-about.png")))
        return false;
    D().PressKeyInAboutBox(ui_test::Key::Enter);
    if (!Check(D().WaitUntilIdle(kWaitMs), "the About box did not close"))
        return false;

    // Every device found, through the list's menu.
    D().PressKey(IDC_DEVICE_LIST, ui_test::Key::MenuKey);
    if (!Check(D().TakePopupMenu(IDM_SELECT_ALL, kWaitMs).has_value(), "no menu for Select All") ||
        !Check(D().WaitUntilIdle(kWaitMs), "Select All did not end"))
        return false;
    D().PressKey(IDC_DEVICE_LIST, ui_test::Key::ShiftF10);
    if (!Check(D().TakePopupMenu(IDM_UPGRADE_SELECTED, kWaitMs).has_value(),
               "no menu for the selected devices") ||
        !Check(D().WaitForFleetWindow(true, kWaitMs), "no fleet window") ||
        !Shoot(folder, QStringLiteral("linux-fleet-ready.png"), true))
        return false;
    D().Click(IDC_START);
    // Mid-run: the devices are being sent the image.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandMs);
    const auto midRun = [] {
        for (const std::vector<std::string>& row : D().Rows(IDC_FLEET_LIST)) {
            if (row.size() > 1 && row[1].find('%') != std::string::npos)
                return true;
        }
        return false;
    };
    while (!midRun() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Check(midRun(), "the fleet did not get under way") ||
        !Shoot(folder, QStringLiteral("linux-fleet.png"), true))
        return false;
    while (!D().Enabled(IDC_CLOSE) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!Check(D().Enabled(IDC_CLOSE), "the fleet did not end"))
        return false;
    D().Click(IDC_CLOSE);
    return Check(D().WaitForFleetWindow(false, kWaitMs), "the fleet window did not close");
}

} // namespace

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 3) {
        std::fprintf(stderr, "usage: quarix_qt_screenshot_tour OUTPUT_DIR FIRMWARE_FILE\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::string firmware = argv[2];
    bool done = false;
    D().Run([&] { done = Tour(folder, firmware); });
    return done ? 0 : 1;
}
