#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace ripwell {

class AppModel;

// Notices when the main window has first been drawn and when the program has then become idle:
// the library shown (read, or shown from its index while the check of its folder is held back),
// no work left on the worker pools, and what they handed back to the main thread (a decoded cover
// drawn into the window) done. The program lets the held-back work begin then (the check,
// the covers decoded ahead, and the sound output made ready for the first play). A program that watches this one start (a benchmark timing it from
// outside) is told each moment once, as a line ("shown", "idle", and "checked" once the library's
// folder has been checked and the pools are quiet again) on a descriptor it hands over.
class IdleReport : public QObject {
    Q_OBJECT

public:
    // The environment variable that names the descriptor.
    static constexpr const char *descriptorVariable = "RIPWELL_IDLE_REPORT_FD";
    // How often the report looks while the program is busy.
    static constexpr int checkIntervalMs = 2;

    // What the report looks at; tests give their own.
    struct Probes {
        std::function<bool()> isLoading;  // the library is being read (not only held back)
        std::function<bool()> isPoolBusy; // a worker pool runs or holds work
        // The library's folder has been checked; empty: nothing is reported after idle.
        std::function<bool()> isLibraryChecked;
    };

    // Writes to `descriptor` (which it does not own; -1: nowhere) about `window`, which must have
    // been shown.
    IdleReport(int descriptor, QWidget &window, Probes probes, QObject *parent = nullptr);
    ~IdleReport() override;

    // The application's report, written to the descriptor the environment names, if any.
    static std::unique_ptr<IdleReport> forApplication(QWidget &window, AppModel &model);
    // The probes of the running application: its library model, the library's pools and Qt's.
    static Probes applicationProbes(AppModel &model);

    bool hasReportedShown() const { return m_shownReported; }
    bool hasReportedIdle() const { return m_idleReported; }
    bool hasReportedChecked() const { return m_checkedReported; }

signals:
    // Once, when the program first goes idle.
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowDrawn();
    void check();
    void confirm(int round);
    void checkLibrary();
    bool looksIdle() const;
    void write(const char *line);

    int m_descriptor;
    QWidget &m_window;
    Probes m_probes;
    QTimer m_checks;
    bool m_confirming = false;
    bool m_shownReported = false;
    bool m_idleReported = false;
    bool m_checkedReported = false;
};

} // namespace ripwell
