/*
 * Pauses, frame-steps and snapshots the clip in one playback pane, using a three-state machine
 * (Playing, Pausing, Paused) over whatever libVLC player the pane hands back at each call. Pause
 * asks libVLC to pause and starts a timer that polls until libVLC reports paused. Only then is the
 * position read, the file opened with a frame reader, and the decoded frame shown in a view laid
 * over the pane. Step, the review tool and snapshots work on that decoded frame while libVLC is
 * moved to match. Each entry point checks through StillSame that the same media player still plays
 * the same path; a mismatch drops the pause through Forget, which resets local state without
 * calling libVLC.
 */
#include "playback/pane_review.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "platform/system.h"
#include "platform/write_all.h"

namespace {

// Poll period in ms while waiting for libVLC to report a pause; OnPausePoll counts its ticks
// against kPollTries.
constexpr int kPollMs = 20;
constexpr int kPollTries = 150;  // three seconds for libVLC to pause
// A clip that states no rate is taken to run at the capture rate.
constexpr double kDefaultFps = 25.0;

}  // namespace

CPaneReview::CPaneReview(QWidget* pane, PlayerOf player)
    : m_pane(pane), m_player(std::move(player)) {
    // The timer is started only by Pause and stopped by OnPausePoll or Forget, so ticks arrive
    // only while a pause is pending.
    m_poll.setInterval(kPollMs);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { OnPausePoll(); });
}

CPaneReview::~CPaneReview() {
    m_poll.stop();
    // The view keeps a pointer to m_tool, which dies with this object, so it is detached before
    // the view is deleted; QPointer gives null here if the pane already destroyed the view.
    if (m_view) m_view->SetTool(nullptr);
    delete m_view.data();
}

bool CPaneReview::HasClip() const {
    const VlcPlayer* player = m_player();
    if (!player || !player->m_player.get() || !player->m_media.get()) return false;
    // While a pause is pending or held on the same media player, the clip counts as present
    // whatever state libVLC reports at that moment.
    if (m_state != State::Playing && player->m_player.get() == m_paused) return true;
    const libvlc_state_t state = libvlc_media_player_get_state(player->m_player.get());
    return state == libvlc_Playing || state == libvlc_Paused;
}

bool CPaneReview::IsLoaded() const {
    const VlcPlayer* player = m_player();
    // Unlike HasClip, the play state is ignored, so a clip still starting counts; only a media in
    // libVLC's error state is excluded.
    return player && player->m_media.get() && player->GetState() != libvlc_Error;
}

int64_t CPaneReview::PlayTimeMs() const {
    const VlcPlayer* player = m_player();
    if (!player || !player->m_player.get() || !player->m_media.get()) return -1;
    return libvlc_media_player_get_time(player->m_player.get());
}

const libvlc_media_player_t* CPaneReview::MediaPlayer() const {
    const VlcPlayer* player = m_player();
    return player ? player->m_player.get() : nullptr;
}

bool CPaneReview::HasVideoOutput() const {
    const VlcPlayer* player = m_player();
    return player && player->m_player.get() &&
           libvlc_media_player_has_vout(player->m_player.get()) > 0;
}

bool CPaneReview::IsPaused() const {
    // Pausing counts as paused, so a second Pause during the wait is ignored and TogglePause
    // resumes instead.
    return m_state != State::Playing;
}

bool CPaneReview::StillSame() {
    const VlcPlayer* player = m_player();
    // Same media player pointer and same path are both needed: a replaced clip, a new player or a
    // destroyed pane each fail this.
    if (m_state != State::Playing && player && player->m_player.get() == m_paused &&
        player->m_media.get() && player->m_path == m_clip && m_pane)
        return true;
    // This is not a pure check: a failed match stops the poll, resets to Playing and hides the
    // view.
    Forget();
    return false;
}

void CPaneReview::TogglePause() {
    // A stale pause fails StillSame and is forgotten, so Pause then starts a fresh pause on
    // whatever now plays.
    if (IsPaused() && StillSame())
        Resume();
    else
        Pause();
}

void CPaneReview::Pause() {
    if (IsPaused() || !HasClip()) return;
    VlcPlayer* player = m_player();
    libvlc_media_player_set_pause(player->m_player.get(), 1);
    m_state = State::Pausing;
    // Player and path are recorded so StillSame can later tell the paused clip from a replacement.
    m_paused = player->m_player.get();
    m_clip = player->m_path;
    // libVLC pauses on its own threads: the position is read once it has.
    m_pollTries = 0;
    m_poll.start();
}

void CPaneReview::OnPausePoll() {
    if (!StillSame()) return;
    if (libvlc_media_player_get_state(m_paused) != libvlc_Paused) {
        // Each tick before libVLC reports paused is counted; the 151st such tick gives up.
        if (++m_pollTries > kPollTries) {
            // This clip cannot be paused: it goes on playing as before.
            libvlc_media_player_set_pause(m_paused, 0);
            Forget();
        }
        return;
    }
    m_poll.stop();
    m_state = State::Paused;
    // Without a reader the pane keeps libVLC's own paused picture.
    m_reader.Open(m_clip);
    // The libVLC time maps to a frame index with the file's rate and count, e.g. 1000 ms at 25 fps
    // gives frame 25, clamped to count − 1.
    m_frame = FrameAt(libvlc_media_player_get_time(m_paused), Fps(), m_reader.FrameCount());
    ShowFrame();
}

void CPaneReview::Resume() {
    if (!IsPaused()) return;
    // A stale pause is not unpaused, since m_paused may no longer be the pane's player; StillSame
    // has already forgotten it.
    if (StillSame()) libvlc_media_player_set_pause(m_paused, 0);
    Forget();
}

void CPaneReview::Restart() {
    // Resume first lifts any pause and hides the view, so the seek runs on a playing clip.
    Resume();
    if (!HasClip()) return;
    // The same media player seeks back: a new one would take a while to show its first frame.
    libvlc_media_player_set_time(m_player()->m_player.get(), 0);
}

void CPaneReview::Step(int delta) {
    if (m_state != State::Paused || !StillSame() || delta == 0) return;
    // Clamped to 0 and, when the frame count is known, to the last frame; e.g. frame 0 stepped −1
    // stays 0 and returns below without calling libVLC.
    int target = std::max(0, m_frame + delta);
    if (m_reader.FrameCount() > 0) target = std::min(target, m_reader.FrameCount() - 1);
    if (target == m_frame) return;
    // libVLC follows, so that resuming goes on from the frame shown.
    if (target == m_frame + 1)
        libvlc_media_player_next_frame(m_paused);
    else
        libvlc_media_player_set_time(m_paused, FrameTimeMs(target, Fps()));
    m_frame = target;
    // Lines drawn belong to the frame they were drawn on; the tool stays for this one.
    const CReviewTool::Kind tool = m_tool.Active();
    m_tool.Clear();
    m_tool.Start(tool);
    ShowFrame();
}

void CPaneReview::ShowFrame() {
    // Needs the reader that OnPausePoll opened and a pane that still exists.
    if (!m_reader.IsOpen() || !m_pane) return;
    const cv::Mat frame = m_reader.Read(m_frame);
    if (frame.empty()) return;  // the last frame shown stays
    m_tool.SetFrame(frame);
    if (!m_view) {
        // The view is made on the first shown frame as a child of the pane and reused by later
        // pauses; Forget only hides it.
        m_view = new CPausedFrameView(m_pane);
        m_view->SetTool(&m_tool);
    }
    m_view->SetFrame(frame);
    m_view->ShowOverPane();
}

// Only local state is reset and libVLC is left as it is, which is why Resume unpauses before
// calling this.
void CPaneReview::Forget() {
    m_poll.stop();
    m_state = State::Playing;
    m_paused = nullptr;
    m_reader.Close();
    m_tool.Clear();
    m_tool.SetFrame(cv::Mat());
    if (m_view) {
        m_view->SetHint(QString());
        m_view->hide();
        m_view->SetFrame(cv::Mat());
    }
}

bool CPaneReview::ShowsPausedFrame() const {
    // True only once OnPausePoll has reached Paused and ShowFrame has put a non-null frame in a
    // visible view.
    return m_state == State::Paused && m_view && m_view->isVisible() && !m_view->Frame().isNull();
}

bool CPaneReview::StartTool(CReviewTool::Kind kind, const QString& hint) {
    if (!ShowsPausedFrame() || !StillSame()) return false;
    m_tool.Start(kind);
    m_view->SetHint(hint);
    return true;
}

void CPaneReview::LeaveTool() {
    m_tool.Leave();
    if (m_view) m_view->SetHint(QString());
}

double CPaneReview::Fps() const {
    return m_reader.Fps() > 0 ? m_reader.Fps() : kDefaultFps;
}

int CPaneReview::CurrentFrame() {
    // A held pause returns its frame; otherwise a temporary reader is opened on the playing clip
    // only to learn its rate and frame count.
    if (m_state == State::Paused && StillSame()) return m_frame;
    if (!HasClip()) return -1;
    const VlcPlayer* player = m_player();
    CClipFrameReader reader;
    reader.Open(player->m_path);
    const double fps = reader.Fps() > 0 ? reader.Fps() : kDefaultFps;
    return FrameAt(libvlc_media_player_get_time(player->m_player.get()), fps, reader.FrameCount());
}

CPaneReview::SnapshotResult CPaneReview::SaveSnapshot() {
    SnapshotResult result;
    if (!HasClip()) {
        result.what = "no clip in the pane";
        return result;
    }
    // CurrentFrame runs before the state is read, since its StillSame check may drop a stale pause
    // and so switch to the playing path.
    const int frameIndex = CurrentFrame();
    const QString clip = m_state == State::Paused ? m_clip : m_player()->m_path;
    result.clip = clip;
    result.path = SnapshotPath(clip, frameIndex);
    cv::Mat frame;
    // While paused the open reader is reused; otherwise a temporary reader decodes the frame at
    // the playing position.
    if (m_state == State::Paused && m_reader.IsOpen()) {
        frame = m_reader.Read(frameIndex);
    } else {
        CClipFrameReader reader;
        if (reader.Open(clip)) frame = reader.Read(frameIndex);
    }
    if (frame.empty()) {
        // The file may have gone since it started playing.
        const std::string narrow = platform::ToNarrowPath(clip);
        // error holds errno only when the file can no longer be read; 0 means it is readable and
        // decoding itself failed.
        result.error = ::access(narrow.c_str(), R_OK) != 0 ? errno : 0;
        result.what = "frame " + std::to_string(frameIndex) + " could not be decoded";
        return result;
    }
    std::vector<uchar> png;
    try {
        // imencode can fail by returning false or by throwing; both leave an empty buffer, handled
        // below.
        if (!cv::imencode(".png", frame, png)) png.clear();
    } catch (const cv::Exception&) {
        png.clear();
    }
    if (png.empty()) {
        result.what = "the frame could not be encoded as PNG";
        return result;
    }
    const std::string narrow = platform::ToNarrowPath(result.path);
    // A path with no narrow form gives EILSEQ without a write; otherwise WriteNewFile's result is
    // kept, 0 meaning written.
    result.error = narrow.empty() ? EILSEQ : platform::WriteNewFile(narrow, png.data(), png.size());
    if (result.error != 0) {
        result.what = "the file could not be written";
        return result;
    }
    result.ok = true;
    return result;
}

QString CPaneReview::SnapshotPath(const QString& clip, int frame) {
    const QFileInfo info(clip);
    // E.g. clip /v/run.1.avi at frame 42 gives /v/run.1_000042.png, since completeBaseName drops
    // only the last suffix; a negative frame is written as 000000.
    return info.dir().filePath(QStringLiteral("%1_%2.png")
                                   .arg(info.completeBaseName())
                                   .arg(std::max(frame, 0), 6, 10, QLatin1Char('0')));
}

int CPaneReview::FrameAt(int64_t ms, double fps, int count) {
    if (ms <= 0 || fps <= 0) return 0;
    // A frame is shown from its own time until the next one's; the half millisecond absorbs
    // frame times rounded to whole milliseconds.
    int frame = static_cast<int>(std::floor((static_cast<double>(ms) + 0.5) * fps / 1000.0));
    if (count > 0) frame = std::min(frame, count - 1);
    return std::max(frame, 0);
}

int64_t CPaneReview::FrameTimeMs(int frame, double fps) {
    if (fps <= 0) return 0;
    // Rounds to the nearest ms, matching FrameAt: frame 1 at 30 fps gives 33, which FrameAt maps
    // back to 1.
    return static_cast<int64_t>(std::llround(frame * 1000.0 / fps));
}
