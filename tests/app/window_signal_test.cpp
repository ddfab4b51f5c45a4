#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Whether a process runs (a zombie waiting for whoever adopted it does not).
bool alive(const std::string& pid)
{
    const std::string stat = "/proc/" + pid + "/stat";
    if (pid.empty() || !fs::exists(stat))
        return false;
    return read_file(stat).find(") Z") == std::string::npos;
}

} // namespace

// A termination or a hangup of the window while its engine runs ends the
// engine's process group with it.
class Window_Signal_Test : public QObject {
    Q_OBJECT

private slots:
    void a_signal_ends_the_window_and_its_engine_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void a_signal_ends_the_window_and_its_engine()
    {
        using namespace std::chrono_literals;
        QFETCH(int, signal);
        const Temp_Folder folder;
        const std::string bin = folder.path() + "/bin";
        fs::create_directory(bin);
        // The engine dies with the window whatever happens; a process it
        // started in its group goes only if the window ends the group.
        write_file(bin + "/nec2++", "#!/bin/sh\nsleep 300 &\necho $! > engine.pid.new\nmv engine.pid.new engine.pid\nwait\n");
        fs::permissions(bin + "/nec2++", fs::perms::owner_all);

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QString::fromStdString(bin + ":" + system_path()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        window.setProcessEnvironment(env);
        window.setWorkingDirectory(QString::fromStdString(folder.path()));
        window.start(QCoreApplication::applicationDirPath() + "/window_signal", {});
        QVERIFY(window.waitForStarted());
        for (int i = 0; i < 1000 && !fs::exists("engine.pid"); ++i)
            window.waitForFinished(10);
        QVERIFY2(fs::exists("engine.pid"), "the window's engine did not start");
        std::string pid = read_file("engine.pid");
        pid.erase(pid.find_last_not_of('\n') + 1);
        QVERIFY(alive(pid));

        ::kill(static_cast<pid_t>(window.processId()), signal);
        QVERIFY(window.waitForFinished(10000));
        QCOMPARE(window.exitStatus(), QProcess::CrashExit);
        // Whether it is left, not how fast it goes: a loaded machine may take its time.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (alive(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        const bool outlived = alive(pid);
        if (outlived)
            ::kill(std::stoi(pid), SIGKILL);
        QVERIFY2(!outlived, ("the engine " + pid + " outlived the window").c_str());
    }
};

QTEST_GUILESS_MAIN(Window_Signal_Test)
#include "window_signal_test.moc"
