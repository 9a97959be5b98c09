/*
 * Queues clips and snapshots as rows of the exam store, each with an object UID below the root's
 * .4 arc, and sends them from one worker thread. Run copies the archive and flags under m_mutex,
 * hands each due row to Process, then sleeps until the earliest next try or a wake. Process builds
 * the object into a file in the outgoing folder, sends it with m_cancel, deletes the file and
 * marks the row sent, or failed with a longer pause.
 */
#include "dicom/dicom_send_queue.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <chrono>
#include <ctime>

#include "dicom/clip_object_builder.h"
#include "dicom/dicom_uid.h"
#include "dicom/snapshot_object_builder.h"

namespace {

// UIDs below our root: studies .1.<visit>, series .2.<clip> and .3.<clip> (its snapshots),
// objects .4.<queue row>.
constexpr int kStudyArc = 1, kClipSeriesArc = 2, kSnapshotSeriesArc = 3, kObjectArc = 4;

std::string StationName() {
    char name[256] = {};
    // The zeroed buffer keeps one byte back, so the name stays terminated even when cut; a failure
    // gives an empty name.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The frame a snapshot shows, from its name <clip>_<frame>.png; 0 when there is none.
int SnapshotFrame(const std::string& relPath) {
    // Anchored at the end: "v/clip_12.png" gives 12, while "clip.png" does not match and gives 0.
    static const QRegularExpression number(QStringLiteral("_(\\d+)\\.png$"));
    const QRegularExpressionMatch match = number.match(QString::fromStdString(relPath));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The root of the objects' UIDs, made once per database.
ExamResult<std::string> ObjectRoot(CExamStore& store) {
    // A fresh root is made on each call and offered to the store; what it returns, with .4
    // appended, goes to QueueSend.
    ExamResult<std::string> root = store.UidRoot(CDicomUid::NewRoot());
    if (root.ok()) root.value += "." + std::to_string(kObjectArc);
    return root;
}

}  // namespace

CDicomSendQueue::CDicomSendQueue(CExamStore& store, std::string outgoingDir, Report report)
    : m_store(store), m_outgoingDir(std::move(outgoingDir)), m_report(std::move(report)) {}

CDicomSendQueue::~CDicomSendQueue() {
    Stop();
}

ExamResult<std::vector<SendItem>> CDicomSendQueue::QueueClip(CExamStore& store,
                                                             const std::string& clipRelPath) {
    ExamResult<std::string> root = ObjectRoot(store);
    if (!root.ok()) return {root.status};
    std::vector<SendItem> items;
    ExamResult<SendItem> clip = store.QueueSend(clipRelPath, {}, root.value);
    if (!clip.ok()) return {clip.status};
    items.push_back(clip.value);

    const QFileInfo info(QString::fromStdString(store.Root() + "/" + clipRelPath));
    const QString folder = QFileInfo(QString::fromStdString(clipRelPath)).path();
    // The files beside the clip, sorted by name, so clip_10.png comes before clip_2.png.
    const QStringList snapshots = info.dir().entryList(
        {info.completeBaseName() + QStringLiteral("_*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : snapshots) {
        const std::string rel =
            (folder == QStringLiteral(".") ? name : folder + "/" + name).toStdString();
        ExamResult<SendItem> snapshot = store.QueueSend(clipRelPath, rel, root.value);
        // A later failure returns the error together with the items already queued; those stay
        // queued.
        if (!snapshot.ok()) return {snapshot.status, items};
        items.push_back(snapshot.value);
    }
    return {ExamStatus::Ok(), std::move(items)};
}

ExamResult<SendItem> CDicomSendQueue::QueueSnapshot(CExamStore& store,
                                                    const std::string& clipRelPath,
                                                    const std::string& snapshotRelPath) {
    ExamResult<std::string> root = ObjectRoot(store);
    if (!root.ok()) return {root.status};
    return store.QueueSend(clipRelPath, snapshotRelPath, root.value);
}

long long CDicomSendQueue::PauseAfter(int attempts) {
    constexpr long long kFirst = 30, kLongest = 3600;
    long long pause = kFirst;
    // Doubles from 30 s: attempts 1 gives 30, 3 gives 120, and 8 would give 3840, cut to 3600.
    // Doubling stops at the limit, so large counts cannot overflow.
    for (int i = 1; i < attempts && pause < kLongest; ++i) pause *= 2;
    return std::min(pause, kLongest);
}

void CDicomSendQueue::SetArchive(const DicomArchive& archive) {
    {
        std::lock_guard lock(m_mutex);
        m_archive = archive;
        m_retryNow = true;  // the failures so far may have been the old settings' fault
    }
    m_wake.notify_all();
}

void CDicomSendQueue::Start() {
    if (m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    // Done before the worker starts, while no exchange runs, so a cancel left by the last Stop is
    // cleared.
    m_cancel.Reset();
    m_thread = std::thread([this] { Run(); });
}

void CDicomSendQueue::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // m_stop is set first, so the worker, returning from the cancelled send, sees it at its next
    // check.
    m_cancel.Cancel();
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CDicomSendQueue::Wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void CDicomSendQueue::RetryNow() {
    {
        std::lock_guard lock(m_mutex);
        m_retryNow = true;
    }
    m_wake.notify_all();
}

void CDicomSendQueue::SetAfterStore(std::function<void(const SendItem&)> afterStore) {
    std::lock_guard lock(m_mutex);
    m_afterStore = std::move(afterStore);
}

void CDicomSendQueue::Run() {
    for (;;) {
        DicomArchive archive;
        bool retryAll;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
            archive = m_archive;
            retryAll = m_retryNow;
            // Both flags are cleared when read, so a Wake or RetryNow during the pass makes the
            // wait below return at once.
            m_retryNow = m_woken = false;
        }
        std::time_t nextDue = 0;
        ExamResult<std::vector<SendItem>> waiting = m_store.WaitingSends();
        // With settings lacking something, nothing is sent; due items then make nextDue a
        // 30-second pause below.
        if (waiting.ok() && archive.Missing().empty()) {
            for (const SendItem& item : waiting.value) {
                {
                    std::lock_guard lock(m_mutex);
                    // Checked before each item, so a Stop between items is not held up by the rest
                    // of the list.
                    if (m_stop) return;
                }
                // An item still pausing only moves nextDue earlier; retryAll skips this check.
                if (!retryAll && item.nextTry > std::time(nullptr)) {
                    if (nextDue == 0 || item.nextTry < nextDue) nextDue = item.nextTry;
                    continue;
                }
                Process(item, archive);
            }
        }
        // Items failed just now are due later: the queue is read again then, or when woken.
        ExamResult<std::vector<SendItem>> later = m_store.WaitingSends();
        if (later.ok())
            for (const SendItem& item : later.value)
                if (nextDue == 0 || item.nextTry < nextDue) nextDue = item.nextTry;
        // An item that stays due (its failure could not be kept) is not tried in a tight loop.
        if (nextDue != 0 && nextDue <= std::time(nullptr))
            nextDue = std::time(nullptr) + PauseAfter(1);
        std::unique_lock lock(m_mutex);
        auto woken = [this] { return m_stop || m_woken || m_retryNow; };
        // nextTry is a time_t, hence system_clock; with nextDue 0, only a wake ends the wait.
        if (nextDue == 0)
            m_wake.wait(lock, woken);
        else
            m_wake.wait_until(lock, std::chrono::system_clock::from_time_t(nextDue), woken);
    }
}

bool CDicomSendQueue::Build(const SendItem& item, const std::string& path, std::string* sopClass,
                            std::string* syntax, std::string* error) {
    ExamResult<Clip> clip = m_store.ClipByPath(item.clipRelPath);
    if (!clip.ok()) {
        *error = clip.status.detail;
        return false;
    }
    ExamResult<Patient> patient = m_store.PatientByRow(clip.value.patientRow);
    if (!patient.ok()) {
        *error = patient.status.detail;
        return false;
    }
    if (m_uidRoot.empty()) {
        ExamResult<std::string> root = m_store.UidRoot(CDicomUid::NewRoot());
        if (!root.ok()) {
            *error = root.status.detail;
            return false;
        }
        m_uidRoot = root.value;
    }
    const long long visit = clip.value.record.visitRow;
    ExamResult<std::string> study =
        m_store.StudyUid(visit, CDicomUid::Below(m_uidRoot, kStudyArc, visit));
    if (!study.ok()) {
        *error = study.status.detail;
        return false;
    }

    const bool isClip = item.kind == "clip";
    DicomExamInfo info;
    info.patient = patient.value;
    info.visitDate = clip.value.visitDate;
    ExamResult<std::vector<Visit>> visits = m_store.VisitsOf(clip.value.patientRow);
    // When the visits cannot be read, the accession number stays empty and the object is still
    // built.
    if (visits.ok())
        for (const Visit& v : visits.value)
            if (v.row == visit) info.accessionNumber = v.accessionNumber;
    info.studyUid = study.value;
    info.studyId = std::to_string(visit);
    info.seriesUid =
        CDicomUid::Below(m_uidRoot, isClip ? kClipSeriesArc : kSnapshotSeriesArc, clip.value.row);
    info.sopInstanceUid = item.sopInstanceUid;
    // Clip row 5 gives series 9 for the clip and 10 for its snapshots, matching the .2 and .3 UIDs
    // of that row.
    info.seriesNumber = static_cast<int>(2 * clip.value.row - (isClip ? 1 : 0));
    // Frames count from 1: clip_12.png becomes instance 13, and a name without a frame becomes
    // instance 1.
    info.instanceNumber = isClip ? 1 : SnapshotFrame(item.relPath) + 1;
    info.finger = clip.value.record.finger;
    info.takenAt = clip.value.record.savedAt;
    info.umPerPx = clip.value.record.umPerPx;
    info.stationName = StationName();

    const std::string source = m_store.Root() + "/" + item.relPath;
    if (isClip) {
        CClipObjectBuilder builder;
        if (!builder.Build(source, info, clip.value.record.frameRate, path)) {
            *error = builder.Error();
            return false;
        }
        *sopClass = UID_MultiframeTrueColorSecondaryCaptureImageStorage;
        *syntax = UID_JPEGProcess1TransferSyntax;
        return true;
    }
    CSnapshotObjectBuilder builder;
    if (!builder.Build(source, info, path)) {
        *error = builder.Error();
        return false;
    }
    *sopClass = UID_VLPhotographicImageStorage;
    *syntax = UID_LittleEndianExplicitTransferSyntax;
    return true;
}

void CDicomSendQueue::Process(const SendItem& item, const DicomArchive& archive) {
    DicomSendReport report;
    report.itemRow = item.row;
    report.clipRelPath = item.clipRelPath;
    report.kind = item.kind;

    ::mkdir(m_outgoingDir.c_str(), 0700);
    const std::string path = m_outgoingDir + "/" + std::to_string(item.row) + ".dcm";
    std::string sopClass, syntax;
    DicomSendOutcome outcome;
    // When Build fails, outcome keeps only its error, so the item is counted below as a failure
    // and its pause grows.
    if (Build(item, path, &sopClass, &syntax, &outcome.error))
        outcome = CDicomSender::Send(archive, path, sopClass, syntax, &m_cancel);
    ::unlink(path.c_str());
    // Quorvel is closing: not the archive's failure, so no pause is counted; the item is sent
    // after the next start.
    if (outcome.cancelled) return;

    if (outcome.stored) {
        std::function<void(const SendItem&)> afterStore;
        {
            std::lock_guard lock(m_mutex);
            // Copied under the lock and called outside it, so SetAfterStore may run meanwhile
            // without a race.
            afterStore = m_afterStore;
        }
        if (afterStore) afterStore(item);
        const ExamStatus marked = m_store.MarkSent(item.row);
        report.sent = marked.ok();
        report.status = outcome.status;
        // If the row cannot be marked, report.sent stays false and carries the store's error.
        if (!marked.ok()) report.error = marked.detail;
    } else {
        report.refused = outcome.refused;
        report.status = outcome.status;
        report.error = outcome.error;
        m_store.MarkSendFailed(item.row, outcome.error,
                               std::time(nullptr) + PauseAfter(item.attempts + 1));
    }
    if (m_report) m_report(std::move(report));
}
