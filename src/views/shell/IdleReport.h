#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace ripwell {

class AppModel;

// Tells a program that watches this one start (a benchmark timing it from outside) when the main
// window has first been drawn and when the program has then become idle: the library read, no
// work left on the worker pools, and what they handed back to the main thread (a decoded cover
// drawn into the window) done. Each moment is written once, as a line ("shown", "idle") to a
// descriptor the watcher hands over.
class IdleReport : public QObject {
    Q_OBJECT

public:
    // The environment variable that names the descriptor.
    static constexpr const char *descriptorVariable = "RIPWELL_IDLE_REPORT_FD";
    // How often the report looks while the program is busy.
    static constexpr int checkIntervalMs = 2;

    // What the report looks at; tests give their own.
    struct Probes {
        std::function<bool()> isLoading;  // the library is being read
        std::function<bool()> isPoolBusy; // a worker pool runs or holds work
    };

    // Writes to `descriptor` (which it does not own) about `window`, which must have been shown.
    IdleReport(int descriptor, QWidget &window, Probes probes, QObject *parent = nullptr);
    ~IdleReport() override;

    // A report for the application when the environment names a descriptor; none otherwise.
    static std::unique_ptr<IdleReport> fromEnvironment(QWidget &window, AppModel &model);
    // The probes of the running application: its library model, the library's pools and Qt's.
    static Probes applicationProbes(AppModel &model);

    bool hasReportedShown() const { return m_shownReported; }
    bool hasReportedIdle() const { return m_idleReported; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowDrawn();
    void check();
    void confirm(int round);
    bool looksIdle() const;
    void write(const char *line);

    int m_descriptor;
    QWidget &m_window;
    Probes m_probes;
    QTimer m_checks;
    bool m_confirming = false;
    bool m_shownReported = false;
    bool m_idleReported = false;
};

} // namespace ripwell
