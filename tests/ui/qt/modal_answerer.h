// Answers the modal windows and popup menus a dialog opens while a test drives it, so that no
// exec() is left waiting for a person. Every window answered is recorded. File choosers take
// the queued choices in turn (none queued: cancel); message boxes are confirmed with OK; popup
// menus and other dialogs get the queued keys in turn (none queued: Escape).
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

struct SeenModal {
    enum class Kind { MessageBox, FileDialog, Menu, OtherDialog } kind;
    QString title;
    QString text;             // message box text
    QMessageBox::Icon icon{}; // message box icon
    QString filterShown;      // file chooser: the filter as the chooser shows it
    QStringList nameFilters;  // file chooser: the filters with their patterns
    QStringList items;        // menu: its items' texts; other dialogs: their labels' texts
    QPointer<QWidget> parent; // owner window
    QRect geometry;           // where it was on the screen
};

class ModalAnswerer : public QObject {
public:
    // mainWindow itself is never answered: it is the dialog under test.
    explicit ModalAnswerer(QWidget* mainWindow = nullptr);

    void SetMainWindow(QWidget* mainWindow) { m_mainWindow = mainWindow; }
    // The next file chooser chooses this path; no path: it is cancelled.
    void QueueFileChoice(std::optional<QString> path);
    // The next popup menu or dialog other than a message box or file chooser gets this key.
    void QueueKey(Qt::Key key);

    const std::vector<SeenModal>& Seen() const { return m_seen; }
    std::vector<SeenModal> Take();
    int PendingFileChoices() const { return static_cast<int>(m_fileChoices.size()); }

private:
    void Poll();
    void Answer(QWidget* window);
    Qt::Key NextKey();

    QTimer m_timer;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_answering; // answered, and not yet gone
    std::deque<std::optional<QString>> m_fileChoices;
    std::deque<Qt::Key> m_keys;
    std::vector<SeenModal> m_seen;
};
