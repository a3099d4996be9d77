// Keeps the window's work in the program folder as it changes, and brings it back at start-up:
// the item list with its 状态 column, the save path and the settings page (see kept_work.h for
// the file). Changes within half a second are written together, in one replacement of the
// file; leaving the window writes what is pending at once. Window thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <string>

namespace tessaloom {

class CapturePage;
class SettingsPageWidget;

class WindowKeeper : public QObject {
    Q_OBJECT
public:
    WindowKeeper(CapturePage& capture, SettingsPageWidget& settings, QObject* parent = nullptr);

    // Brings the kept work back (once, at start-up, after options.ini is loaded) and from then
    // on keeps every change. Nothing is written before: a window that never started leaves
    // the kept work alone.
    void Restore();
    // Writes a pending change now.
    void Flush();
    // Writes a pending change and keeps nothing more (the window is going).
    void Stop();

private:
    void Changed();
    void Write();

    CapturePage& capture_;
    SettingsPageWidget& settings_;
    QTimer timer_;
    std::string path_;
    bool keeping_ = false;
    bool pending_ = false;
    bool failureTold_ = false;  // a failed write is said once, until one succeeds
};

}  // namespace tessaloom
