// What the Qt back end has to get right on its own: the template geometry in dialog units, the
// font, tab order and first focus, typing rules, keys, the context menu's About item, help,
// message boxes, the file chooser and the look of the device list.
#include "tests/ui/qt/program_session.h"

#include "res/resource.h"
#include "toolkit/backend.h"
#include "toolkit/resource_table.h"
#include "toolkit/win_app.h"
#include "toolkit/win_types.h"
#include "toolkit/window_styles.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const DialogTemplate& UpgradeTemplate() {
    const DialogTemplate* dialog = FindDialogTemplate(IDD_UPGRADE);
    EXPECT_NE(dialog, nullptr);
    return *dialog;
}

// Pixels of a dialog-unit length: units * base / divisor, rounded half up.
int Pixels(int units, int base, int divisor) {
    // For example, 97 units at base 7 and divisor 4 are 169.75, which becomes 170. Using floor
    // after adding 0.5 also takes negative halves upwards: -2.5 becomes -2, where std::round would
    // give -3.
    return static_cast<int>(std::floor(units * base / static_cast<double>(divisor) + 0.5));
}

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// The expected pixels are worked out afresh from the dialog's own font, so the test holds for
// whichever font and size the machine provides.
TEST(QtDialog, ControlsSitAtTheirTemplateRectanglesInDialogUnits) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        QWidget* dialog = session.Dialog();
        const QFontMetrics metrics(dialog->font());
        // The average letter width, rounded in integer arithmetic: an advance of 390 gives 390 /
        // 26 = 15, and (15 + 1) / 2 = 8 for an average of 7.5.
        const int baseX = (metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                               26 +
                           1) /
                          2;
        const int baseY = metrics.height();
        const DialogTemplate& form = UpgradeTemplate();
        // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY.
        // QWidget::size() leaves out the window frame, so this compares the client area.
        EXPECT_EQ(dialog->size(), QSize(Pixels(form.cx, baseX, 4), Pixels(form.cy, baseY, 8)));
        for (int id : {IDOK, IDC_PORT, IDC_SELECT, IDC_STATUS, IDC_DEVICE_LIST, IDC_SEARCH}) {
            const ControlTemplate* control = nullptr;
            for (size_t i = 0; i < form.controlCount; ++i) {
                if (form.controls[i].id == id)
                    control = &form.controls[i];
            }
            // A failed ASSERT leaves only the lambda, not the test function; RunProgram then still
            // closes the dialog.
            ASSERT_NE(control, nullptr) << id;
            // Position and size are rounded separately, so the right edge may differ from a direct
            // conversion. With baseX 7, x 3 and cx 3 give 5 + 5 = 10, while 6 units would give 11.
            const QRect expected(Pixels(control->x, baseX, 4), Pixels(control->y, baseY, 8),
                                 Pixels(control->cx, baseX, 4), Pixels(control->cy, baseY, 8));
            EXPECT_EQ(session.Control(id)->geometry(), expected) << "control " << id;
        }
        // The drop-down is one line high when closed, at its template position and width.
        QWidget* combo = session.Control(IDC_LOCAL_IP);
        EXPECT_EQ(combo->x(), Pixels(56, baseX, 4));
        EXPECT_EQ(combo->width(), Pixels(97, baseX, 4));
        // Only an upper bound is checked for the height: with baseY 16, 116 units are 232 pixels,
        // and the closed box must stay below 116.
        EXPECT_LT(combo->height(), Pixels(116, baseY, 8) / 2);
    });
}

TEST(QtDialog, FrameIsFixedWithMinimiseButNoMaximise) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        QWidget* dialog = session.Dialog();
        // Equal limits are what keeps the user from resizing the window by its frame.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
        const Qt::WindowFlags flags = dialog->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quarix"));
    });
}

TEST(QtDialog, FontIsTheTemplatesOrAChineseCapableOneAtItsSize) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        const QFont font = session.Dialog()->font();
        const DialogTemplate& form = UpgradeTemplate();
        EXPECT_EQ(font.pointSize(), form.pointSize);
        // QFontInfo names the family really used after font matching, whereas font.family() would
        // only repeat the one requested.
        const QString family = QFontInfo(font).family();
        // The writing system matters only for a substitute; an installed template font is accepted
        // as it is.
        if (!QFontDatabase::hasFamily(Utf8(form.fontName))) {
            EXPECT_TRUE(
                QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
                << family.toStdString();
        }
        // The full-width colons of the labels are drawn by that font itself.
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0xFF1A)));
    });
}

TEST(QtDialog, TabOrderFollowsTheTemplateAndFocusStartsOnUpgrade) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        EXPECT_EQ(session.FocusedId(), IDOK);
        std::vector<int> expected;
        const DialogTemplate& form = UpgradeTemplate();
        for (size_t i = 0; i < form.controlCount; ++i) {
            if (form.controls[i].style & WS_TABSTOP)
                expected.push_back(form.controls[i].id);
        }
        std::vector<int> visited;
        // The id is noted before each Tab, so the list begins with the first focus and the last
        // key press must lead back to it: with three stops, three presses return to the first.
        for (size_t i = 0; i < expected.size(); ++i) {
            visited.push_back(session.FocusedId());
            QTest::keyClick(session.Focused(), Qt::Key_Tab);
        }
        EXPECT_EQ(visited, expected);
        EXPECT_EQ(session.FocusedId(), IDOK) << "Tab wraps around to the first tab stop";
    });
}

TEST(QtDialog, PortFieldTakesOnlyDigitsFromTheKeyboard) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        auto* port = session.ControlAs<QLineEdit>(IDC_PORT);
        port->setFocus();
        // With the old port selected, the first accepted digit replaces it; otherwise the digits
        // would be added to it.
        port->selectAll();
        // The letter, the minus, the space and the plus are dropped one by one, and the digits
        // around them still arrive, leaving 123456.
        QTest::keyClicks(port, QStringLiteral("12a3-4 5+6"));
        EXPECT_EQ(port->text(), QStringLiteral("123456"));
        // Pasting is not checked, as in a Windows number field; validation judges the text.
        QApplication::clipboard()->setText(QStringLiteral("7b"));
        // The cursor is still behind the typed digits, so the pasted text is appended to them.
        QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(port->text(), QStringLiteral("1234567b"));
        // The program's own texts are not held to the rule.
        backend::SetText(port, "-7x");
        EXPECT_EQ(port->text(), QStringLiteral("-7x"));
    });
}

TEST(QtDialog, TypingAndPastingStopAtTheLimitButProgramTextsShowWhole) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        auto* address = session.ControlAs<QLineEdit>(IDC_DEVICE_IP);
        address->setFocus();
        address->selectAll();
        // Of the 40 characters typed, the field keeps the first 32.
        QTest::keyClicks(address, QString(40, QLatin1Char('a')));
        EXPECT_EQ(address->text().size(), 32);

        const QString longText(45, QLatin1Char('b'));
        // QLineEdit's own maxLength would cut this text to 32 characters, so the limit has to act
        // on user input alone.
        backend::SetText(address, longText.toStdString());
        EXPECT_EQ(address->text(), longText);
        // Moving to the end without marking leaves no selection that the next key could replace,
        // so typing C would have to lengthen the text.
        address->end(false);
        QTest::keyClick(address, Qt::Key_C);
        EXPECT_EQ(address->text(), longText) << "no typing beyond the limit";
        QTest::keyClick(address, Qt::Key_Backspace);
        // The result, 45 - 1 = 44, is still over the limit of 32; an edit that shortens the text
        // is accepted even so.
        EXPECT_EQ(address->text().size(), 44) << "but deleting is allowed";

        // A paste is cut at the limit.
        backend::SetText(address, "10.0.0.");
        address->end(false);
        QApplication::clipboard()->setText(QString(40, QLatin1Char('9')));
        QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
        // The seven characters already there leave room for 32 - 7 = 25 of the 40 pasted ones.
        EXPECT_EQ(address->text(), QStringLiteral("10.0.0.") + QString(25, QLatin1Char('9')));
    });
}

TEST(QtDialog, EnterInAFieldIsUpgradeAndOnAButtonIsThatButton) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        auto* address = session.ControlAs<QLineEdit>(IDC_DEVICE_IP);
        address->setFocus();
        address->selectAll();
        QTest::keyClick(address, Qt::Key_Delete);
        // The message box opens inside this call, which comes back only after the answerer has
        // confirmed it, so Take can be called straight away.
        QTest::keyClick(address, Qt::Key_Return);
        std::vector<SeenModal> seen = session.Answerer().Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, SeenModal::Kind::MessageBox);
        EXPECT_EQ(seen[0].text, QStringLiteral("Please enter the IP address"));
        EXPECT_EQ(session.FocusedId(), IDC_DEVICE_IP);

        // Enter on the focused Select button runs Select, not Upgrade: the chooser opens
        // although the address is still empty.
        session.Control(IDC_SELECT)->setFocus();
        // No file choice is queued, so the chooser is cancelled. The earlier Take emptied the
        // record, which means that the single entry expected below comes from this key press.
        QTest::keyClick(session.Control(IDC_SELECT), Qt::Key_Return);
        seen = session.Answerer().Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, SeenModal::Kind::FileDialog);
    });
}

TEST(QtDialog, EscapeAndTheCloseBoxEndTheProgram) {
    // Each way of closing needs a run of its own, since the dialog is gone after the first.
    for (bool closeBox : {false, true}) {
        bool closedByItself = false;
        RunProgram(*AfxGetApp(), [&](ProgramSession& session) {
            if (closeBox)
                session.Dialog()->close();
            else
                QTest::keyClick(session.Focused(), Qt::Key_Escape);
            // This has to be read inside the body: RunProgram closes a dialog left open, so
            // afterwards it would look closed in either case.
            closedByItself = session.DialogClosed();
            EXPECT_TRUE(session.Answerer().Seen().empty()) << "no confirmation is asked";
        });
        // RunProgram returned: InitInstance came back, so the program ends.
        EXPECT_TRUE(closedByItself) << (closeBox ? "close box" : "Escape");
    }
}

TEST(QtDialog, ContextMenuOffersAboutWhichOpensTheAboutBox) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        // A right click on a label, which passes it on to the dialog's background.
        QWidget* label = nullptr;
        for (QLabel* candidate : session.Dialog()->findChildren<QLabel*>()) {
            // The label is found by its exact text, including the full-width colon U+FF1A; an
            // ASCII colon would not match.
            if (candidate->text() == QStringLiteral("Local IP") + QChar(0xFF1A))
                label = candidate;
        }
        ASSERT_NE(label, nullptr);
        // Keys are handed out in the order the windows appear: A picks the item in the menu, then
        // Return closes the About box.
        session.Answerer().QueueKey(Qt::Key_A); // the item's mnemonic
        session.Answerer().QueueKey(Qt::Key_Return);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                label->mapToGlobal(QPoint(2, 2)));
        // sendEvent is synchronous, so both the menu and the About box have been answered when it
        // returns.
        QApplication::sendEvent(label, &click);

        const std::vector<SeenModal> seen = session.Answerer().Take();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].kind, SeenModal::Kind::Menu);
        ASSERT_FALSE(seen[0].items.isEmpty());
        // Only the last item is pinned down, so the menu may hold others before it. The ampersand
        // marks the mnemonic that the queued A relies on.
        EXPECT_EQ(seen[0].items.back(), QStringLiteral("About Quarix(&A)..."));
        EXPECT_EQ(seen[1].kind, SeenModal::Kind::OtherDialog);
        EXPECT_EQ(seen[1].title, QStringLiteral("About Quarix"));
        EXPECT_TRUE(seen[1].items.contains(QStringLiteral("Quarix V1.0")));
        EXPECT_EQ(seen[1].parent, session.Dialog());
        // Centres are whole pixels, so halving odd sizes can shift them slightly; a total of two
        // pixels over both axes is tolerated.
        const QPoint offCentre =
            seen[1].geometry.center() - session.Dialog()->frameGeometry().center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << "centred over the upgrade dialog";
        EXPECT_FALSE(session.DialogClosed()) << "Enter closed the About box only";
    });
}

TEST(QtDialog, F1ShowsTheHelpPrompt) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        QTest::keyClick(session.Focused(), Qt::Key_F1);
        const std::vector<SeenModal> seen = session.Answerer().Take();
        ASSERT_EQ(seen.size(), 1u);
        // The answerer fills in text for message boxes only, so a match also shows which kind of
        // window it was.
        EXPECT_EQ(seen[0].text, Utf8("启动帮助失败。"));
    });
}

TEST(QtDialog, MessageBoxesWarnWithTheProgramsTitleOverTheDialog) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        auto* port = session.ControlAs<QLineEdit>(IDC_PORT);
        // The empty port is what the program has to object to: the test expects a single warning
        // and then the focus in that field.
        backend::SetText(port, "");
        QTest::mouseClick(session.Control(IDOK), Qt::LeftButton);
        const std::vector<SeenModal> seen = session.Answerer().Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, SeenModal::Kind::MessageBox);
        EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
        // The expected title is asked for at run time instead of being written out, because it
        // depends on the name of the running executable.
        EXPECT_EQ(seen[0].title.toStdString(), backend::ExecutableBaseName());
        EXPECT_EQ(seen[0].parent, session.Dialog());
        EXPECT_EQ(session.FocusedId(), IDC_PORT);
    });
}

TEST(QtDialog, FileChooserShowsAllFilesAndListsEveryFile) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        QTest::mouseClick(session.Control(IDC_SELECT), Qt::LeftButton);
        const std::vector<SeenModal> seen = session.Answerer().Take();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, SeenModal::Kind::FileDialog);
        // The chooser displays the filter without its final parenthesised part, which is the
        // pattern used for matching: "All Files(*.*) (*)" is shown as "All Files(*.*)".
        EXPECT_EQ(seen[0].filterShown, QStringLiteral("All Files(*.*)"));
        // "*.*" is every file on Windows; here the pattern has to say so itself.
        EXPECT_EQ(seen[0].nameFilters, QStringList{QStringLiteral("All Files(*.*) (*)")});
        EXPECT_EQ(seen[0].parent, session.Dialog());
    });
}

TEST(QtDialog, DeviceListIsAGriddedMultiSelectReportWithFixedHeadings) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        // ControlAs gives null for a missing control as well as for one of another class, so the
        // assertion below covers both.
        auto* list = session.ControlAs<QTableWidget>(IDC_DEVICE_LIST);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->showGrid());
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        // In this mode a plain click selects one row, while Ctrl and Shift extend the selection.
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        // With clickable headings, a click on one would select its whole column.
        EXPECT_FALSE(list->horizontalHeader()->sectionsClickable());
        EXPECT_FALSE(list->verticalHeader()->isVisible());
        const QStringList headings{"Sequence", "IP Address", "Port"};
        // These are pixels, not dialog units, and are compared without going through Pixels, so
        // they do not vary with the font.
        const std::vector<int> widths{80, 260, 188};
        ASSERT_EQ(list->columnCount(), 3);
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(list->horizontalHeaderItem(column)->text(), headings[column]);
            EXPECT_EQ(list->columnWidth(column), widths[column]);
            // textAlignment also carries the vertical flags, so the horizontal part is masked out
            // before the comparison.
            EXPECT_EQ(list->horizontalHeaderItem(column)->textAlignment() &
                          Qt::AlignHorizontal_Mask,
                      Qt::AlignHCenter);
        }
        // The selection keeps its colour while another control has the focus.
        const QPalette colours = list->palette();
        EXPECT_EQ(colours.color(QPalette::Inactive, QPalette::Highlight),
                  colours.color(QPalette::Active, QPalette::Highlight));
    });
}

TEST(QtDialog, WindowIconIsTheIconResource) {
    RunProgram(*AfxGetApp(), [](ProgramSession& session) {
        const QIcon icon = session.Dialog()->windowIcon();
        ASSERT_FALSE(icon.isNull());
        const IconResource* resource = FindIconResource(IDI_APP);
        ASSERT_NE(resource, nullptr);
        // The expected image is decoded from the resource bytes themselves, with the format named
        // so that Qt does not have to detect it.
        const QImage expected =
            QImage::fromData(resource->data, static_cast<int>(resource->size), "ICO");
        ASSERT_FALSE(expected.isNull());
        // Asking for the decoded image's own size avoids scaling, and converting both sides to one
        // pixel format keeps a mere difference in storage from failing the comparison.
        EXPECT_EQ(icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32));
    });
}
