// The window, the benchmark and halvorn-batch run each of the nine commands
// on the start-up design with the real engine and must agree on every box
// and on the number of engine runs.

#include <map>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "app/application.h"
#include "app/main_form.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"
#include "tuning/commands.h"

namespace {

// What a face shows after a command.
struct Shown {
    int runs = -1;
    std::map<Box, QString> boxes;
};

// The keys of halvorn-batch's output, written out here so that a wrong
// pairing there shows.
const std::pair<const char*, Box> keys[] = {
    {"frequency", Box::Text9},        {"wire_radius", Box::Text12},  {"de_half_length", Box::Text5},
    {"parasitic_half_length", Box::Text6}, {"spacing", Box::Text7}, {"spacing_wl", Box::Text11},
    {"forward_gain", Box::Text1},     {"reverse_gain", Box::Text2},  {"resistance", Box::Text3},
    {"reactance", Box::Text4},        {"front_to_back", Box::Text8},
};

// Each button, its caption and the engine runs its command makes on the
// start-up design.
struct Expected {
    const char* name;
    int button;
    const char* caption;
    int runs;
};
constexpr Expected expected[] = {
    {"pre-calc", 1, "Pre-calc", 0},          {"run-once", 4, "Run once", 1},
    {"optimize-x", 7, "Optimize X", 30},     {"opt-fb", 2, "Opt F/B", 27},
    {"opt-gain", 5, "Opt Gain", 29},         {"opt-fb-dir", 3, "Opt F/B (dir)", 31},
    {"fb-ref-all", 6, "FB Ref All", 87},     {"gain-ref-all", 8, "Gain Ref All", 94},
    {"fb-dir-all", 9, "FB Dir All", 97},
};

QString program(const char* name) { return QString::fromStdString(program_dir()) + "/" + name; }

QByteArray output_of(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning() << program << arguments << "failed:" << p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace

class Faces_Test : public QObject {
    Q_OBJECT

    std::map<QString, Shown> bench_;

private slots:
    void initTestCase()
    {
        prepare_application();
        QApplication::setQuitOnLastWindowClosed(false);
        // The benchmark's own path: the procedures on a bare world.
        const Path_Guard path(adapter_dir() + ":" + system_path());
        const Temp_Folder folder;
        const QList<QByteArray> lines = output_of(program("halvorn_bench"), {"--commands"}).split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 2 + static_cast<int>(all_boxes.size()))
                continue;
            Shown& shown = bench_[QString::fromUtf8(fields[0])];
            shown.runs = fields[1].toInt();
            for (std::size_t i = 0; i < all_boxes.size(); ++i)
                shown.boxes[all_boxes[i]] = QString::fromUtf8(fields[static_cast<int>(i) + 2]);
        }
    }

    void every_command_gives_the_same_boxes_and_runs_in_every_face()
    {
        QCOMPARE(commands().size(), std::size(expected));
        for (const Expected& e : expected) {
            const QString name = QString::fromLatin1(e.name);
            const Command* command = command_named(e.name);
            QVERIFY2(command, e.name);
            QCOMPARE(command->button, e.button);
            QCOMPARE(QString::fromUtf8(command->caption.data(), command->caption.size()), QString(e.caption));

            const Path_Guard path(adapter_dir() + ":" + system_path());
            const Temp_Folder folder;

            Shown window;
            {
                Main_Form form(std::make_unique<Scripted_Dialog>());
                form.run_start_up();
                form.timer1()->setInterval(0);
                QVERIFY(QTest::qWaitFor([&] { return form.isVisible(); }));
                QCOMPARE(form.button(e.button)->text(), QString(e.caption));
                QTest::mouseClick(form.button(e.button), Qt::LeftButton);
                window.runs = form.world().engine->starts();
                for (Box b : all_boxes)
                    window.boxes[b] = form.box(b)->text();
            }

            Shown batch;
            const QJsonDocument doc = QJsonDocument::fromJson(output_of(program("halvorn-batch"), {name}));
            const QJsonArray steps = doc.object().value("steps").toArray();
            QCOMPARE(steps.size(), 1);
            const QJsonObject step = steps[0].toObject();
            QCOMPARE(step.value("step").toString(), name);
            batch.runs = step.value("engine_runs").toInt(-1);
            for (const auto& [key, box] : keys) {
                const QString text = step.value("boxes").toObject().value(key).toString();
                batch.boxes[box] = text;
                // The number behind each text is the one it reads as.
                const QJsonValue value = step.value("values").toObject().value(key);
                if (text.isEmpty())
                    QVERIFY2(value.isNull(), key);
                else
                    QCOMPARE(value.toDouble(), text.toDouble());
            }

            QVERIFY2(bench_.count(name), e.name);
            const Shown& bench = bench_[name];
            QCOMPARE(window.runs, e.runs);
            QCOMPARE(bench.runs, e.runs);
            QCOMPARE(batch.runs, e.runs);
            for (Box b : all_boxes) {
                const QByteArray what = QByteArray(e.name) + " " + QByteArray(box_name(b).data(), box_name(b).size());
                QVERIFY2(window.boxes[b] == bench.boxes.at(b),
                         what + ": window " + window.boxes[b].toUtf8() + ", bench " + bench.boxes.at(b).toUtf8());
                QVERIFY2(window.boxes[b] == batch.boxes[b],
                         what + ": window " + window.boxes[b].toUtf8() + ", batch " + batch.boxes[b].toUtf8());
            }
            // Every command but Pre-calc leaves results in the boxes.
            QCOMPARE(window.boxes[Box::Text3].isEmpty(), e.runs == 0);
        }
    }
};

QTEST_MAIN(Faces_Test)
#include "faces_test.moc"
