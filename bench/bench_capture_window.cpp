// The real capture window with the emulated camera, recording on. Asserts nothing; prints:
//  1. frames per second, CPU per frame and the time from a sample's arrival (its dequeue from the
//     driver) to the end of its painting, beside ffmpeg on the same frames (camera asked for
//     120 fps, as the window asks);
//  2. the same with the camera unlimited (a frame whenever the window takes one);
//  3. the longest stall of the window's thread while the user works the window with 50 clips in
//     the strip and a recording running at the camera's 30 fps, and the frames delivered against
//     the frames in the recorded file (--stalls runs this part alone);
//  4. the longest stall of the window's thread through an unplug and a replug, with the camera's
//     settle pause (--replug runs this part alone).
// --window runs the first part alone, without ffmpeg: for a profiler.
#include <linux/videodev2.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_app.h"
#include "bench/ffmpeg_reference.h"
#include "capture/device_discovery.h"
#include "capture/dscapture.h"
#include "emulated/emulated_camera_system.h"
#include "emulated/emulated_frame_source.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/win_app.h"
#include "tests/workstation/video_capture_dlg_under_test.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 600;
constexpr int kClips = 50;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Passes every call on to the emulated cameras, notes when each buffer was dequeued and, when
// asked, lifts the frame rate the window sets to the camera's fastest.
class CTimingSyscalls : public platform::v4l2::CV4l2Syscalls {
  public:
    CTimingSyscalls(platform::v4l2::CV4l2Syscalls& inner, bool unlimited)
        : m_inner(inner), m_unlimited(unlimited) {}
    int Open(const char* path, int flags) override { return m_inner.Open(path, flags); }
    int Close(int fd) override { return m_inner.Close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (m_unlimited && request == VIDIOC_S_PARM) {
            auto* p = static_cast<v4l2_streamparm*>(arg);
            p->parm.capture.timeperframe = {1, 1000};  // the emulated camera's shortest interval
        }
        const int r = m_inner.Ioctl(fd, request, arg);
        if (r == 0 && request == VIDIOC_DQBUF) {
            std::lock_guard lock(m_mutex);
            m_arrivals.push_back(Clock::now());
        }
        return r;
    }
    void* Mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override {
        return m_inner.Mmap(length, prot, flags, fd, offset);
    }
    int Munmap(void* addr, std::size_t length) override { return m_inner.Munmap(addr, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        return m_inner.Poll(fds, count, timeoutMs);
    }

    // The arrival of the oldest sample not yet painted.
    bool TakeArrival(Clock::time_point* t) {
        std::lock_guard lock(m_mutex);
        if (m_arrivals.empty()) return false;
        *t = m_arrivals.front();
        m_arrivals.pop_front();
        return true;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_arrivals.clear();
    }

  private:
    platform::v4l2::CV4l2Syscalls& m_inner;
    const bool m_unlimited;
    std::mutex m_mutex;
    std::deque<Clock::time_point> m_arrivals;
};

// Each thread's name and CPU milliseconds so far, from /proc: the window's share of the CPU told
// apart by thread (the window's, the camera's, Qt's and libVLC's helpers).
std::map<int, std::pair<std::string, double>> ThreadCpuMs() {
    std::map<int, std::pair<std::string, double>> threads;
    QDir tasks(QStringLiteral("/proc/self/task"));
    const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        // After the name: state, then fields 4.. of which utime and stime are the 14th and 15th.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13) continue;
        threads[tid.toInt()] = {line.mid(open + 1, close - open - 1).toStdString(),
                                (fields[11].toDouble() + fields[12].toDouble()) * tick};
    }
    return threads;
}

// The CPU per frame each thread spent between two readings, the busiest first, summed by name.
void PrintThreadShares(const std::map<int, std::pair<std::string, double>>& before,
                       const std::map<int, std::pair<std::string, double>>& after, int frames) {
    std::map<std::string, double> byName;
    for (const auto& [tid, thread] : after) {
        const auto it = before.find(tid);
        byName[thread.first] += thread.second - (it == before.end() ? 0 : it->second.second);
    }
    std::vector<std::pair<double, std::string>> order;
    for (const auto& [name, ms] : byName)
        if (ms > 0) order.emplace_back(ms / std::max(frames, 1), name);
    std::sort(order.rbegin(), order.rend());
    std::printf("  by thread (CPU ms/frame, clock ticks of %ld ms):", 1000 / sysconf(_SC_CLK_TCK));
    for (const auto& [ms, name] : order) std::printf(" %s %.2f;", name.c_str(), ms);
    std::printf("\n");
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

// Pumps the event loop, blocked in it as the application is, until done() holds or ms passed.
void PumpUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(20);
    loop.exec();
}

void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Frames of a motion-JPEG AVI, counted by reading it through.
int FramesInFile(const QString& path) {
    cv::VideoCapture reader(path.toStdString(), cv::CAP_FFMPEG);
    int n = 0;
    while (reader.grab()) ++n;
    return n;
}

struct WindowRun {
    bool ok = false;
    int painted = 0;  // frames handled by the pane, painted at once or not
    int waited = 0;   // of them: not painted at once, the display server being behind
    int skipped = 0;  // of those: replaced by a later frame before the server caught up
    double seconds = 0;
    double cpuMsPerFrame = 0;
    double medianMs = 0, p99Ms = 0;
    QSize pane;
    bool inPlace = false;  // the pane's last paint wrote into the window's buffer itself
    std::map<int, std::pair<std::string, double>> threadsBefore, threadsAfter;
};

// Paints kFrames frames with recording on and measures them.
WindowRun RunWindow(bool unlimited) {
    platform::v4l2::CEmulatedCameraSystem cameras(
        {platform::v4l2::EmulatedCameraConfig::Microscope()});
    CTimingSyscalls timing(cameras, unlimited);
    platform::v4l2::InstallSyscalls(&timing);
    WindowRun run;
    std::vector<double> latenciesMs;
    latenciesMs.reserve(kFrames);
    bool measuring = false;
    {
        CVideoCaptureDlgUnderTest dlg;
        dlg.m_livePane.SetPaintedHook([&] {
            Clock::time_point arrival;
            if (!timing.TakeArrival(&arrival) || !measuring) return;
            if (dlg.m_livePane.FrameWaiting())
                ++run.waited;
            else
                latenciesMs.push_back(Ms(Clock::now() - arrival));
            ++run.painted;
        });
        dlg.Create();
        if (QTest::qWaitForWindowExposed(&dlg) && dlg.m_pCapture) {
            dlg.OnRecord();
            Pump(300);  // let the stream settle before measuring
            timing.Clear();
            const int skippedBefore = dlg.m_livePane.FramesSkipped();
            measuring = true;
            run.threadsBefore = ThreadCpuMs();
            const double cpu0 = bench::CpuSeconds(RUSAGE_SELF);
            QElapsedTimer wall;
            wall.start();
            PumpUntil([&] { return run.painted >= kFrames; }, 60000);
            run.seconds = wall.nsecsElapsed() / 1e9;
            const double cpu = bench::CpuSeconds(RUSAGE_SELF) - cpu0;
            run.threadsAfter = ThreadCpuMs();
            measuring = false;
            run.skipped = dlg.m_livePane.FramesSkipped() - skippedBefore;
            dlg.OnRecord();
            run.ok = true;
            run.cpuMsPerFrame = cpu * 1000 / std::max(run.painted, 1);
            run.medianMs = Percentile(latenciesMs, 0.5);
            run.p99Ms = Percentile(latenciesMs, 0.99);
            run.pane = dlg.m_livePane.size();
            run.inPlace = dlg.m_livePane.PaintedInPlace();
        }
        dlg.DestroyWindow();
    }
    platform::v4l2::InstallSyscalls(&cameras);
    return run;
}

// Milliseconds the calling thread has stood runnable but not running: schedstat's second
// field, in nanoseconds.
double ReadyMs() {
    unsigned long long onCpu = 0, ready = 0;
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    const int read = std::fscanf(f, "%llu %llu", &onCpu, &ready);
    std::fclose(f);
    return read == 2 ? ready / 1e6 : 0;
}

// The host's pauses of this virtual machine's CPUs. The guest counts them neither as steal nor
// as idle: its clock runs on, and the thread that was running is charged the time as CPU. A
// thread pinned to each CPU sleeps 2 ms at a time; a wake later than its own wait in the run
// queue explains means the CPU itself was stopped.
class CPauseWatch {
  public:
    CPauseWatch() {
        const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
        for (int cpu = 0; cpu < cpus; ++cpu) m_threads.emplace_back([this, cpu] { Run(cpu); });
    }
    ~CPauseWatch() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
    }
    CPauseWatch(const CPauseWatch&) = delete;
    CPauseWatch& operator=(const CPauseWatch&) = delete;

    // The longest stop of one CPU within [from, to].
    double PausedMs(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_mutex);
        double longest = 0;
        for (const Pause& p : m_pauses) {
            const Clock::time_point a = std::max(from, p.from), b = std::min(to, p.to);
            if (b > a) longest = std::max(longest, Ms(b - a));
        }
        return longest;
    }
    int Count() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_pauses.size());
    }
    double LongestMs() const {
        std::lock_guard lock(m_mutex);
        double longest = 0;
        for (const Pause& p : m_pauses) longest = std::max(longest, Ms(p.to - p.from));
        return longest;
    }

  private:
    struct Pause {
        Clock::time_point from, to;
    };
    void Run(int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return;
        constexpr auto kSleep = std::chrono::milliseconds(2);
        constexpr double kLateMs = 3;  // a timer is late by microseconds, not milliseconds
        double ready = ReadyMs();
        while (!m_stop) {
            const Clock::time_point due = Clock::now() + kSleep;
            std::this_thread::sleep_until(due);
            const Clock::time_point woke = Clock::now();
            const double readyNow = ReadyMs();
            const double late = Ms(woke - due) - (readyNow - ready);
            ready = readyNow;
            if (late > kLateMs) {
                std::lock_guard lock(m_mutex);
                m_pauses.push_back(
                    {due, due + std::chrono::microseconds(static_cast<long long>(late * 1000))});
            }
        }
    }

    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Pause> m_pauses;  // guarded by m_mutex
    std::vector<std::thread> m_threads;
};

// The longest time the window's thread stayed away from its event loop, per action: a precise
// 2 ms timer notes the gaps between its ticks.
class CStallProbe {
  public:
    explicit CStallProbe(const CPauseWatch& pauses) : m_pauses(pauses) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        m_last = Clock::now();
        m_lastUse = ThreadUse();
        m_timer.start(2);
    }
    void Stop() { m_timer.stop(); }
    // Gaps from now on count for action (until the next Label).
    void Label(const std::string& action) {
        Tick();
        m_action = action;
        if (!m_action.empty() && !m_gaps.count(m_action)) m_order.push_back(m_action);
    }
    const std::vector<std::string>& Actions() const { return m_order; }
    double Worst(const std::string& action) const { return WorstGap(action).ms; }
    // The longest gap once the time a CPU of the machine stood still is taken out of each.
    double WorstUnpaused(const std::string& action) const {
        const auto it = m_gaps.find(action);
        if (it == m_gaps.end()) return 0;
        const auto unpaused = [&](const Gap& gap) {
            return gap.ms - m_pauses.PausedMs(gap.from, gap.to);
        };
        double worst = unpaused(it->second.worst);
        for (const Gap& gap : it->second.longer) worst = std::max(worst, unpaused(gap));
        return worst;
    }
    // The longest stall over every action but setUp, as taken and with the pauses taken out.
    void PrintLongest(const char* what, const std::string& setUp) const {
        std::string worstAction, worstUnpausedAction;
        double worst = 0, worstUnpaused = 0;
        for (const std::string& action : m_order) {
            if (action == setUp) continue;
            if (Worst(action) > worst) {
                worst = Worst(action);
                worstAction = action;
            }
            if (WorstUnpaused(action) > worstUnpaused) {
                worstUnpaused = WorstUnpaused(action);
                worstUnpausedAction = action;
            }
        }
        std::printf("%s: %.0f ms (%s)\n", what, worst, worstAction.c_str());
        std::printf(
            "the host paused a CPU of this machine %d times, longest %.0f ms; longest UI stall "
            "with those pauses taken out: %.0f ms (%s)\n",
            m_pauses.Count(), m_pauses.LongestMs(), worstUnpaused, worstUnpausedAction.c_str());
    }
    void PrintWorst(const std::string& action) const {
        const Gap gap = WorstGap(action);
        const GapUse& use = gap.use;
        std::printf(
            "  %-24s %7.1f ms (%.1f ms of it on the CPU; off it %ld times waiting, %ld times "
            "preempted; %.1f ms ready in the run queue; a CPU paused by the host %.1f ms, "
            "host steal %.0f ms)\n",
            action.c_str(), gap.ms, use.cpuMs, use.waited, use.preempted, use.readyMs,
            m_pauses.PausedMs(gap.from, gap.to), use.stealMs);
    }

  private:
    // In a gap: the thread's own CPU time, and how often it was put off the CPU because it
    // waited (a sleep, a lock, the kernel) or because another process took the CPU; how long
    // it stood ready in the run queue; and the host's steal of CPU time (in 10 ms ticks).
    struct GapUse {
        double cpuMs = 0;
        long waited = 0;
        long preempted = 0;
        double readyMs = 0;
        double stealMs = 0;
    };
    struct Gap {
        double ms = 0;
        Clock::time_point from, to;
        GapUse use;
    };
    // Every gap over 5 ms is kept, for the pause watch to judge once its threads have noted
    // every pause; of the shorter ones only the worst matters.
    struct Gaps {
        Gap worst;
        std::vector<Gap> longer;
    };
    static constexpr double kKeptMs = 5;
    Gap WorstGap(const std::string& action) const {
        const auto it = m_gaps.find(action);
        return it == m_gaps.end() ? Gap{} : it->second.worst;
    }
    static GapUse ThreadUse() {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        return {r.ru_utime.tv_sec * 1e3 + r.ru_utime.tv_usec / 1e3 + r.ru_stime.tv_sec * 1e3 +
                    r.ru_stime.tv_usec / 1e3,
                r.ru_nvcsw, r.ru_nivcsw, ReadyMs(), StealMs()};
    }
    // The machine's steal time: /proc/stat's eighth field of the "cpu" line, in clock ticks.
    static double StealMs() {
        unsigned long long v[8] = {};
        FILE* f = std::fopen("/proc/stat", "r");
        if (!f) return 0;
        const int read = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                                     &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        std::fclose(f);
        return read == 8 ? v[7] * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0;
    }
    void Tick() {
        const Clock::time_point now = Clock::now();
        const GapUse use = ThreadUse();
        const Gap gap{Ms(now - m_last), m_last, now,
                      GapUse{use.cpuMs - m_lastUse.cpuMs, use.waited - m_lastUse.waited,
                             use.preempted - m_lastUse.preempted, use.readyMs - m_lastUse.readyMs,
                             use.stealMs - m_lastUse.stealMs}};
        m_last = now;
        m_lastUse = use;
        if (m_action.empty()) return;
        Gaps& gaps = m_gaps[m_action];
        if (gap.ms > gaps.worst.ms) gaps.worst = gap;
        if (gap.ms > kKeptMs) gaps.longer.push_back(gap);
    }

    const CPauseWatch& m_pauses;
    QTimer m_timer;
    Clock::time_point m_last;
    GapUse m_lastUse;
    std::string m_action;
    std::vector<std::string> m_order;
    std::map<std::string, Gaps> m_gaps;
};

// A 640x480 motion-JPEG clip of 50 frames, as the window records them.
bool MakeClip(const QString& path, int index) {
    cv::VideoWriter writer;
    if (!writer.open(path.toStdString(), cv::CAP_OPENCV_MJPEG,
                     cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(640, 480)))
        return false;
    const cv::Mat picture = platform::v4l2::CEmulatedFrameSource::Picture(index, 640, 480);
    for (int i = 0; i < 50; ++i) writer.write(picture);
    return true;
}

// Works the window as a user would while it records, with 50 clips in the strip.
void RunStalls(const QString& folder) {
    std::vector<QString> clips;
    for (int i = 0; i < kClips; ++i) {
        const QString path = QStringLiteral("%1/clip%2.avi").arg(folder).arg(i, 2, 10, QChar('0'));
        if (!MakeClip(path, i)) {
            std::printf("could not make the clips\n");
            return;
        }
        clips.push_back(path);
    }
    platform::v4l2::EmulatedCameraConfig camera =
        platform::v4l2::EmulatedCameraConfig::Microscope();
    camera.maxFramesPerSecond = 30;  // the real camera's rate
    platform::v4l2::CEmulatedCameraSystem cameras({camera});
    platform::v4l2::InstallSyscalls(&cameras);

    const CPauseWatch pauses;
    CStallProbe probe(pauses);
    int startAt = -1, stopAt = -1;  // frames delivered before the first and after the last
    Clock::time_point startTime, stopTime;
    enum { Idle, Starting, Recording, Stopping, Stopped } state = Idle;
    CVideoCaptureDlgUnderTest dlg;
    // The recording starts and stops while a frame is painted: the camera thread then waits in
    // its send, so the frame being painted is exactly the first (last + 1) of the recording.
    dlg.m_livePane.SetPaintedHook([&] {
        if (state == Starting) {
            startAt = cameras.FramesDelivered(0) - 1;
            startTime = Clock::now();
            dlg.OnRecord();
            state = Recording;
        } else if (state == Stopping) {
            stopAt = cameras.FramesDelivered(0) - 1;
            stopTime = Clock::now();
            dlg.OnRecord();
            state = Stopped;
        }
    });
    dlg.Create();
    if (!QTest::qWaitForWindowExposed(&dlg) || !dlg.m_pCapture) {
        std::printf("the capture window did not come up\n");
        return;
    }
    dlg.raise();
    dlg.activateWindow();
    Pump(500);
    const QSize setUp = dlg.size();
    const QSize screen = dlg.screen()->availableGeometry().size();

    probe.Start();
    probe.Label("add 50 clips");
    for (const QString& clip : clips) dlg.AddVideo(clip);
    Pump(3000);  // thumbnails made off the window's thread arrive meanwhile

    probe.Label("");
    state = Starting;
    PumpUntil([&] { return state == Recording; }, 3000);
    Pump(500);

    const auto act = [&](const std::string& name, const std::function<void()>& action) {
        probe.Label(name);
        action();
        Pump(700);  // work the action left queued counts for it too
        probe.Label("");
        Pump(200);
    };
    for (int round = 0; round < 2; ++round) {
        act("maximize", [&] { dlg.resize(screen); });
        act("restore", [&] { dlg.resize(setUp); });
    }
    act("resize by dragging", [&] {
        for (int step = 1; step <= 40; ++step) {
            dlg.resize(setUp + QSize(step * 8, step * 5));
            Pump(16);
        }
    });
    act("restore", [&] { dlg.resize(setUp); });
    const auto drop = [&](QWidget* pane, const QString& path) {
        const QPoint at = pane->mapToGlobal(pane->rect().center());
        QCursor::setPos(at);
        PumpUntil([&] { return QCursor::pos() == at; }, 1000);
        probe.Label(pane == &dlg.Pane(0) ? "first drop onto pane 1" : "first drop onto pane 2");
        platform::SendMessageW(dlg.GetSafeHwnd(), WM_LIST_DROP, reinterpret_cast<WPARAM>(&path),
                               MAKELPARAM(at.x(), at.y()));
        Pump(1500);  // the player starts
        probe.Label("");
    };
    // Dropped where the hidden panes lie, under the live picture: it keeps being painted.
    drop(&dlg.Pane(0), clips[0]);
    drop(&dlg.Pane(1), clips[1]);
    for (int row : {0, 20, 5}) {  // the first one plays in pane 1
        act("Delete Selected", [&] {
            dlg.m_videoList.setCurrentRow(row);
            dlg.OnDeleteSelectedVideo();
        });
    }
    act("Delete All", [&] { dlg.OnDeleteAllVideos(); });

    state = Stopping;
    PumpUntil([&] { return state == Stopped; }, 3000);
    Pump(500);  // the camera thread closes the clip at its next frame
    probe.Stop();
    const int notShown = dlg.m_livePane.FramesSkipped();
    const int written = FramesInFile(dlg.TempFilePath());
    dlg.DestroyWindow();
    platform::v4l2::InstallSyscalls(&cameras);

    std::printf(
        "window's thread away from its event loop, longest per action "
        "(%d clips in the strip, recording at 30 fps):\n",
        kClips);
    // The thread's own CPU time in a gap tells its work from a busy machine's.
    for (const std::string& action : probe.Actions()) probe.PrintWorst(action);
    probe.PrintLongest("longest UI stall", "add 50 clips");
    std::printf("live frames never shown, the display server being behind: %d\n", notShown);
    const int delivered = stopAt - startAt;
    std::printf(
        "recording through these actions: %d frames delivered, %d frames written, "
        "%d lost\n",
        delivered, written, delivered - written);
    // The emulated camera waits for a late reader instead of dropping: the frames a stall cost
    // show as frames short of the camera's clock (a real one holds 4 in its buffers, then drops).
    const double seconds = Ms(stopTime - startTime) / 1000;
    std::printf("camera clock: %.0f frames due at 30 fps in %.1f s, %d delivered\n", seconds * 30,
                seconds, delivered);
}

// The time the window's thread spends in one blocking start sequence (open, the settle pause
// slept inside BuildGraph, run), as the set-up runs it: what a replug cost the window before its
// pause became a timer.
double BlockingStartMs() {
    platform::v4l2::CEmulatedCameraSystem cameras(
        {platform::v4l2::EmulatedCameraConfig::Microscope()});
    platform::v4l2::InstallSyscalls(&cameras);
    const auto devices = dscap_enum_device();
    if (devices.empty()) return -1;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<DsCapture, DsCaptureCloser> capture(dscap_open_device(nullptr, devices[0]));
    if (!capture || FAILED(capture->OpenSource()) || FAILED(capture->BuildGraph()) ||
        !capture->Run())
        return -1;
    const double ms = Ms(Clock::now() - start);
    capture.reset();
    return ms;
}

// The window's thread through an unplug and a replug with the camera's real settle pause: once
// into a camera that will not stream (each retry settles, then fails), then into a good one.
void RunReplug() {
    const DWORD settle = 500;
    DsCapture::SetSettleDelayForTesting(settle);
    platform::v4l2::EmulatedCameraConfig camera =
        platform::v4l2::EmulatedCameraConfig::Microscope();
    camera.maxFramesPerSecond = 30;
    platform::v4l2::CEmulatedCameraSystem cameras({camera});
    platform::v4l2::InstallSyscalls(&cameras);
    int boxes = 0;
    platform::SetMessageBoxHookForTesting(
        [&](const QString&, const QString&, platform::MessageBoxIcon) { ++boxes; });
    int painted = 0;
    const CPauseWatch pauses;
    CStallProbe probe(pauses);
    bool ok = false;
    {
        CVideoCaptureDlgUnderTest dlg;
        dlg.m_livePane.SetPaintedHook([&] { ++painted; });
        dlg.Create();
        if (QTest::qWaitForWindowExposed(&dlg) && dlg.m_pCapture) {
            Pump(500);
            probe.Start();
            probe.Label("live, nothing done");  // what the machine's load alone costs
            Pump(3000);
            probe.Label("unplug");
            cameras.Unplug(0);
            PumpUntil([&] { return dlg.m_bDeviceLost != 0; }, 10000);
            Pump(1500);  // the watch finds nothing
            probe.Label("replug, no stream");
            platform::v4l2::EmulatedCameraConfig refusing = camera;
            refusing.refusesStream = true;
            cameras.Replug(0, refusing);
            Pump(4500);  // retries, each after its settle pause
            probe.Label("replug");
            cameras.Unplug(0);
            cameras.Replug(0, camera);
            PumpUntil([&] { return dlg.m_bDeviceLost == 0; }, 20000);
            const int before = painted;
            PumpUntil([&] { return painted >= before + 30; }, 5000);
            ok = dlg.m_bDeviceLost == 0 && painted >= before + 30;
            probe.Label("");
            probe.Stop();
        }
        dlg.DestroyWindow();
    }
    platform::SetMessageBoxHookForTesting(nullptr);
    platform::v4l2::InstallSyscalls(&cameras);
    DsCapture::SetSettleDelayForTesting(0);
    if (!ok) {
        std::printf("the camera did not come back live\n");
        return;
    }
    std::printf("window's thread through an unplug and a replug (settle pause %u ms):\n",
                static_cast<unsigned>(settle));
    for (const std::string& action : probe.Actions()) probe.PrintWorst(action);
    probe.PrintLongest(
        "longest UI stall through unplug and replug (target 33 ms; compare the live window's "
        "own gaps above on a busy machine)",
        "live, nothing done");
    DsCapture::SetSettleDelayForTesting(settle);
    std::printf("one blocking start sequence on the window's thread, for comparison: %.0f ms\n",
                BlockingStartMs());
    DsCapture::SetSettleDelayForTesting(0);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::CBenchApp app(argc, argv);
    platform::v4l2::CEmulatedFrameSource::Warm();
    bench::PrintLoad("at the start");
    if (argc > 1 && std::strcmp(argv[1], "--stalls") == 0) {
        QDir(app.Dir()).mkpath(QStringLiteral("clips"));
        RunStalls(app.Dir() + QStringLiteral("/clips"));
        bench::PrintLoad("at the end");
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--replug") == 0) {
        RunReplug();
        bench::PrintLoad("at the end");
        return 0;
    }

    const WindowRun asked = RunWindow(false);
    if (!asked.ok) {
        std::printf("the capture window did not come up\n");
        return 1;
    }
    bench::Throughput mine;
    mine.ran = true;
    mine.fps = asked.painted / asked.seconds;
    mine.cpuMsPerFrame = asked.cpuMsPerFrame;
    std::printf(
        "capture window (camera asked for 120 fps; pane %dx%d, painted %s, recording on):\n",
        asked.pane.width(), asked.pane.height(),
        asked.inPlace ? "in the window's buffer" : "through a copy");
    std::printf("quorvel: %d frames in %.2f s: %.1f fps, %.2f CPU ms/frame\n", asked.painted,
                asked.seconds, mine.fps, mine.cpuMsPerFrame);
    std::printf(
        "sample arrival to end of painting: median %.2f ms, 99th percentile %.2f ms; %d frames "
        "waited for the display server, %d of them never shown\n",
        asked.medianMs, asked.p99Ms, asked.waited, asked.skipped);
    PrintThreadShares(asked.threadsBefore, asked.threadsAfter, asked.painted);
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) return 0;  // for a profiler
    std::vector<std::vector<unsigned char>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(platform::v4l2::CEmulatedFrameSource::Sample(
            platform::v4l2::EmulatedSample::Good, i, 640, 480));
    const bench::Throughput ffmpeg = bench::RunFfmpegReference(frames, app.Dir().toStdString());
    bench::PrintComparison(mine, ffmpeg);

    const WindowRun unlimited = RunWindow(true);
    if (unlimited.ok) {
        std::printf(
            "camera unlimited (recording on): %d frames in %.2f s: %.1f fps, "
            "%.2f CPU ms/frame; arrival to painting median %.2f ms; %d frames waited for the "
            "display server, %d of them never shown\n",
            unlimited.painted, unlimited.seconds, unlimited.painted / unlimited.seconds,
            unlimited.cpuMsPerFrame, unlimited.medianMs, unlimited.waited, unlimited.skipped);
        PrintThreadShares(unlimited.threadsBefore, unlimited.threadsAfter, unlimited.painted);
        if (ffmpeg.ran)
            std::printf("camera unlimited: %.2fx ffmpeg's CPU per frame\n",
                        unlimited.cpuMsPerFrame / ffmpeg.cpuMsPerFrame);
    }

    QDir(app.Dir()).mkpath(QStringLiteral("clips"));
    RunStalls(app.Dir() + QStringLiteral("/clips"));
    RunReplug();
    bench::PrintLoad("at the end");
    return 0;
}
