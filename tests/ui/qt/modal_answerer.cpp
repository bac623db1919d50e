/*
 * Watches for popup menus and modal windows from a repeating timer, which also fires inside the
 * event loop that an exec() runs, so the test's blocked call gets its answer from within. Each
 * tick picks at most one window; Answer then records it by type and closes it with a click, a call
 * or a key. Tests fill the queues before the action that opens the window and read the record once
 * that action returns.
 */
#include "tests/ui/qt/modal_answerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>

ModalAnswerer::ModalAnswerer(QWidget* mainWindow) : m_mainWindow(mainWindow) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
    m_timer.start();
}

void ModalAnswerer::QueueFileChoice(std::optional<QString> path) {
    m_fileChoices.push_back(std::move(path));
}

void ModalAnswerer::QueueKey(Qt::Key key) {
    m_keys.push_back(key);
}

std::vector<SeenModal> ModalAnswerer::Take() {
    // The record is left empty, so each Take returns only the windows answered since the one
    // before.
    return std::exchange(m_seen, {});
}

Qt::Key ModalAnswerer::NextKey() {
    if (m_keys.empty())
        return Qt::Key_Escape;
    const Qt::Key key = m_keys.front();
    m_keys.pop_front();
    return key;
}

void ModalAnswerer::Poll() {
    // A popup comes first because it lies over the modal window it was opened from.
    QWidget* window = QApplication::activePopupWidget();
    if (!window)
        window = QApplication::activeModalWidget();
    // The main dialog is modal too, so it is what activeModalWidget() reports when nothing is open
    // above it.
    if (!window || window == m_mainWindow || !window->isVisible())
        return;
    // A window that did not close on its answer is not answered twice.
    if (window == m_answering)
        return;
    // A QPointer turns null when its window is destroyed, so a later window at the same address
    // still gets its answer.
    m_answering = window;
    Answer(window);
}

void ModalAnswerer::Answer(QWidget* window) {
    // Everything recorded is read before the answer, which may destroy the window. The five empty
    // braces stand for text to items, in member order.
    SeenModal seen{SeenModal::Kind::OtherDialog, window->windowTitle(),  {}, {}, {}, {}, {},
                   window->parentWidget(),       window->frameGeometry()};
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        seen.kind = SeenModal::Kind::MessageBox;
        seen.text = box->text();
        seen.icon = box->icon();
        m_seen.push_back(seen);
        // A box without an OK button is rejected instead, so that its exec() still ends.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
        return;
    }
    if (auto* chooser = qobject_cast<QFileDialog*>(window)) {
        seen.kind = SeenModal::Kind::FileDialog;
        seen.nameFilters = chooser->nameFilters();
        if (auto* filters = chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            seen.filterShown = filters->currentText();
        m_seen.push_back(seen);
        std::optional<QString> choice;
        // An empty queue and a queued empty path both cancel, but only the latter uses up an
        // entry.
        if (!m_fileChoices.empty()) {
            choice = m_fileChoices.front();
            m_fileChoices.pop_front();
        }
        if (choice) {
            chooser->selectFile(*choice);
            // accept() is protected in QFileDialog; its slot is what the Open button calls.
            QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
        } else {
            chooser->reject();
        }
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(window)) {
        seen.kind = SeenModal::Kind::Menu;
        // Separators are kept as "-", so the recorded items have the same positions as in the
        // menu.
        for (const QAction* action : menu->actions())
            seen.items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        m_seen.push_back(seen);
        QTest::keyClick(menu, NextKey());
        return;
    }
    if (qobject_cast<QDialog*>(window)) {
        for (const QLabel* label : window->findChildren<QLabel*>())
            seen.items << label->text();
        m_seen.push_back(seen);
        // Through the keyboard, so the dialog ends the way a person ends it.
        QTest::keyClick(window, NextKey());
    }
}
