// Clips and snapshots on their way to a real archive: an Orthanc of the test's own on 127.0.0.1.
#include <dcmtk/dcmdata/dcuid.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <opencv2/imgcodecs.hpp>

#include "dicom/dicom_send_queue.h"
#include "dicom/jpeg_huffman_tables.h"
#include "dicom_test_support.h"
#include "platform/posted_queue.h"
#include "tests/support/test_support.h"

using dicom_testing::CExamWithClip;
using dicom_testing::COrthanc;
using testing_support::WaitUntil;

namespace {

// Fixture tying an exam that holds a clip to an Orthanc the test starts itself; reports from the
// send queue are collected in m_reports, which the WaitUntil predicates of each test poll.
class DicomSendTest : public ::testing::Test {
  protected:
    // The install check comes before the exam check, so a machine without Orthanc skips every test
    // here rather than failing on the exam.
    void SetUp() override {
        if (!COrthanc::Installed())
            GTEST_SKIP() << "Orthanc is not installed (" << dicom_testing::kOrthancBinary
                         << "); make deps installs it";
        ASSERT_TRUE(m_exam.ok());
    }
    // Destroys the queue before the fixture's members go, so its report callback, which captures
    // this, cannot reach m_posted once that is gone.
    void TearDown() override { m_queue.reset(); }

    // A queue on the exam's store whose reports come back to this thread, as they do to the
    // capture window.
    void StartQueue(int port) {
        // Reports pass through m_posted, whose handler is the only place m_reports grows, so the
        // tests never push to the vector from the queue's callback directly.
        m_queue = std::make_unique<CDicomSendQueue>(
            m_exam.Store(), m_exam.Root() + "/.outgoing",
            [this](DicomSendReport report) { m_posted.Post(std::move(report)); });
        m_queue->SetArchive({"127.0.0.1", port, dicom_testing::kArchiveAet, "QUORVELTEST"});
        m_queue->Start();
    }
    // Sums a bool per report, so each successful report for that row adds one; a failed attempt
    // followed by a success still counts as 1.
    int SentCount(long long item) const {
        int count = 0;
        for (const DicomSendReport& r : m_reports) count += r.itemRow == item && r.sent;
        return count;
    }
    // With times = 2 a row must have two successful reports, which is how a second queueing of the
    // same clip is awaited; an empty item list counts as all sent.
    bool AllSent(const std::vector<SendItem>& items, int times = 1) const {
        for (const SendItem& item : items)
            if (SentCount(item.row) < times) return false;
        return true;
    }
    // A failed request or a body that is not JSON yields an empty object, so every value read from
    // it comes back as an empty string.
    QJsonObject Tags(const std::string& id) const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(
                                           m_orthanc.Get("/instances/" + id + "/simplified-tags")))
            .object();
    }
    // The archive's instances by SOP Instance UID.
    std::map<std::string, std::string> InstancesByUid() const {
        // Keys are unique, so two instances with one UID collapse into a single entry whose id is
        // the one listed last.
        std::map<std::string, std::string> byUid;
        for (const std::string& id : m_orthanc.Instances())
            byUid[Tags(id).value("SOPInstanceUID").toString().toStdString()] = id;
        return byUid;
    }

    CExamWithClip m_exam;
    COrthanc m_orthanc;
    std::vector<DicomSendReport> m_reports;
    // Declared before m_queue, so it is destroyed after the queue even without TearDown.
    platform::CPostedQueue<DicomSendReport> m_posted{
        [this](DicomSendReport&& r) { m_reports.push_back(std::move(r)); }};
    std::unique_ptr<CDicomSendQueue> m_queue;
};

}  // namespace

TEST_F(DicomSendTest, ClipAndSnapshotArriveWithTheirExamAndPictures) {
    ASSERT_TRUE(m_orthanc.Start());
    ExamResult<std::vector<SendItem>> items =
        CDicomSendQueue::QueueClip(m_exam.Store(), CExamWithClip::kClip);
    ASSERT_TRUE(items.ok());
    ASSERT_EQ(items.value.size(), 2u);  // the clip and its snapshot
    StartQueue(m_orthanc.DicomPort());
    // On timeout, prints the latest report's error, or says none arrived.
    ASSERT_TRUE(WaitUntil([&] { return AllSent(items.value); }))
        << (m_reports.empty() ? "no report" : m_reports.back().error);

    const auto byUid = InstancesByUid();
    ASSERT_EQ(byUid.size(), 2u);
    ASSERT_TRUE(byUid.count(items.value[0].sopInstanceUid));
    ASSERT_TRUE(byUid.count(items.value[1].sopInstanceUid));
    const std::string clipId = byUid.at(items.value[0].sopInstanceUid);
    const QJsonObject clip = Tags(clipId);
    EXPECT_EQ(clip.value("SOPClassUID").toString(),
              UID_MultiframeTrueColorSecondaryCaptureImageStorage);
    // Orthanc's simplified tags give numbers as strings, hence the conversions here and for
    // FrameTime.
    EXPECT_EQ(clip.value("NumberOfFrames").toString().toInt(), CExamWithClip::kFrames);
    EXPECT_EQ(clip.value("PatientName").toString(), QString::fromUtf8(CExamWithClip::kPatientName));
    EXPECT_EQ(clip.value("PatientID").toString(), "QV-0042");
    EXPECT_EQ(clip.value("PixelSpacing").toString(), "0.0025\\0.0025");
    EXPECT_EQ(clip.value("FrameTime").toString().toDouble(), 80.0);
    EXPECT_EQ(clip.value("ImageLaterality").toString(), "L");
    const QJsonObject region = clip.value("AnatomicRegionSequence").toArray().at(0).toObject();
    EXPECT_EQ(region.value("CodeValue").toString(), "65531009");  // middle finger
    EXPECT_EQ(region.value("CodingSchemeDesignator").toString(), "SCT");

    const QJsonObject snapshot = Tags(byUid.at(items.value[1].sopInstanceUid));
    EXPECT_EQ(snapshot.value("SOPClassUID").toString(), UID_VLPhotographicImageStorage);
    EXPECT_EQ(snapshot.value("PatientName").toString(),
              QString::fromUtf8(CExamWithClip::kPatientName));
    // The snapshot must land in the clip's study, not one of its own.
    EXPECT_EQ(snapshot.value("StudyInstanceUID"), clip.value("StudyInstanceUID"));

    // Frame 0 came without Huffman tables; the archive decodes it to the clip's first picture.
    int status = 0;
    // Status is filled separately from the body, so a missing frame is told apart from an empty
    // preview.
    const std::string png = m_orthanc.Get("/instances/" + clipId + "/frames/0/preview", &status);
    ASSERT_EQ(status, 200);
    const cv::Mat preview =
        cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_COLOR);
    // The stored frame is inserted with standard tables so OpenCV can decode it for comparison.
    const cv::Mat first =
        cv::imdecode(CJpegHuffmanTables::WithTables(m_exam.Frames()[0]), cv::IMREAD_COLOR);
    ASSERT_EQ(preview.size(), first.size());
    cv::Mat difference;
    cv::absdiff(preview, first, difference);
    // cv::mean's first element is the blue channel's average difference; a small margin allows for
    // the archive's own rendering of the preview.
    EXPECT_LT(cv::mean(difference)[0], 3.0);
    EXPECT_TRUE(m_exam.Store().WaitingSends().value.empty());
}

TEST_F(DicomSendTest, ArchiveDownWaitsThenArrivesOnceAndASecondSendKeepsTheUid) {
    const int port = testing_support::FreePort();
    ExamResult<std::vector<SendItem>> items =
        CDicomSendQueue::QueueClip(m_exam.Store(), CExamWithClip::kClip);
    ASSERT_TRUE(items.ok());
    StartQueue(port);  // nothing listens there yet
    // One report per item is awaited; with no listener each one must be a failure.
    ASSERT_TRUE(WaitUntil([&] { return m_reports.size() >= items.value.size(); }));
    for (const DicomSendReport& r : m_reports) {
        EXPECT_FALSE(r.sent);
        EXPECT_FALSE(r.refused);
        EXPECT_FALSE(r.error.empty());
    }
    ExamResult<std::vector<SendItem>> waiting = m_exam.Store().WaitingSends();
    ASSERT_EQ(waiting.value.size(), 2u);
    for (const SendItem& item : waiting.value) {
        // Exactly one attempt counted for the single failed try.
        EXPECT_EQ(item.attempts, 1);
        EXPECT_GT(item.nextTry, std::time(nullptr));  // paused, not tried in a loop
        EXPECT_FALSE(item.lastError.empty());
    }

    // Orthanc comes up on the very port the queue was already given, so no new settings are
    // needed.
    ASSERT_TRUE(m_orthanc.Start(port));
    // Without this the items would wait until their nextTry, which lies in the future.
    m_queue->RetryNow();
    ASSERT_TRUE(WaitUntil([&] { return AllSent(items.value); }));
    EXPECT_EQ(m_orthanc.Instances().size(), 2u);
    EXPECT_TRUE(m_exam.Store().WaitingSends().value.empty());

    // Sent again: the same SOP Instance UIDs, so the archive still holds each object once.
    ExamResult<std::vector<SendItem>> again =
        CDicomSendQueue::QueueClip(m_exam.Store(), CExamWithClip::kClip);
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.value.size(), 2u);
    EXPECT_EQ(again.value[0].sopInstanceUid, items.value[0].sopInstanceUid);
    EXPECT_EQ(again.value[1].sopInstanceUid, items.value[1].sopInstanceUid);
    // Newly queued items are picked up now rather than at the queue's next scheduled look.
    m_queue->Wake();
    // Two successes per row: the first round's and this one's.
    ASSERT_TRUE(WaitUntil([&] { return AllSent(items.value, 2); }));
    const auto byUid = InstancesByUid();
    EXPECT_EQ(byUid.size(), 2u);
    EXPECT_TRUE(byUid.count(items.value[0].sopInstanceUid));
}

TEST_F(DicomSendTest, KilledInTheMiddleOfASendArrivesOnceAfterTheRestart) {
    ASSERT_TRUE(m_orthanc.Start());
    QProcess child;
    // The child sends the exam from its own process; it is given the exam's root, the clip, the
    // archive's port and title.
    child.start(QStringLiteral(DICOM_CHILD),
                {QString::fromStdString(m_exam.Root()), CExamWithClip::kClip,
                 QString::number(m_orthanc.DicomPort()), dicom_testing::kArchiveAet});
    ASSERT_TRUE(child.waitForStarted(testing_support::kPatienceMs));
    // The archive has stored the clip; the child has not yet marked it sent.
    ASSERT_TRUE(
        WaitUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }));
    // The child writes this line once the archive has stored the clip and before it records the
    // send.
    ASSERT_EQ(child.readLine().trimmed(), "stored") << "child exit " << child.exitCode();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(testing_support::kPatienceMs));
    // Only the clip reached the archive before the kill; the snapshot did not.
    ASSERT_EQ(m_orthanc.Instances().size(), 1u);

    ExamResult<std::vector<SendItem>> waiting = m_exam.Store().WaitingSends();
    ASSERT_EQ(waiting.value.size(), 2u);  // nothing was confirmed
    // A fresh queue on the same store stands in for the program starting again.
    StartQueue(m_orthanc.DicomPort());    // the restart
    ASSERT_TRUE(WaitUntil([&] { return AllSent(waiting.value); }));
    const auto byUid = InstancesByUid();
    EXPECT_EQ(byUid.size(), 2u);
    // Resending keeps the UID, so the clip stored before the kill is not stored a second time.
    EXPECT_TRUE(byUid.count(waiting.value[0].sopInstanceUid));
    EXPECT_TRUE(byUid.count(waiting.value[1].sopInstanceUid));
    EXPECT_TRUE(m_exam.Store().WaitingSends().value.empty());
}

// DCMTK's storescp answers a store it cannot write with a failure status (Out of Resources):
// its output folder is taken away once it listens.
TEST_F(DicomSendTest, RefusalComesBackWithItsStatusAndTheItemStays) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const int port = testing_support::FreePort();
    QProcess scp;
    scp.start(QStringLiteral("storescp"),
              {QStringLiteral("+xa"), QStringLiteral("-aet"), dicom_testing::kArchiveAet,
               QStringLiteral("-od"), out, QString::number(port)});
    if (!scp.waitForStarted(testing_support::kPatienceMs))
        GTEST_SKIP() << "storescp (Debian's dcmtk) is not installed";
    // Stops waiting on either outcome, so a storescp that exits at once fails the next assertion
    // rather than timing out.
    ASSERT_TRUE(WaitUntil(
        [&] { return archive_testing::Accepts(port) || scp.state() == QProcess::NotRunning; }));
    ASSERT_EQ(scp.state(), QProcess::Running);
    // Removed only after storescp listens, so it starts normally and then fails each store it
    // receives.
    ASSERT_TRUE(QDir(out).removeRecursively());

    ExamResult<std::vector<SendItem>> items =
        CDicomSendQueue::QueueClip(m_exam.Store(), CExamWithClip::kClip);
    ASSERT_TRUE(items.ok());
    StartQueue(port);
    ASSERT_TRUE(WaitUntil([&] { return m_reports.size() >= items.value.size(); }));
    for (const DicomSendReport& r : m_reports) {
        EXPECT_FALSE(r.sent);
        EXPECT_TRUE(r.refused) << r.error;
        // 0xA700 is the Out of Resources status the storescp sends back.
        EXPECT_EQ(r.status, 0xA700u);
        EXPECT_NE(r.error.find("status 0xA700"), std::string::npos) << r.error;
    }
    // A refusal leaves both items waiting in the store.
    EXPECT_EQ(m_exam.Store().WaitingSends().value.size(), 2u);
    // The queue stops before storescp is killed, so no send is in flight when the process goes.
    m_queue.reset();
    scp.kill();
    scp.waitForFinished(testing_support::kPatienceMs);
}

TEST(DicomArchiveSettingsTest, TitlesTooLongOrOutsideTheRepertoireAreNamedNotCut) {
    DicomArchive archive;
    archive.host = "127.0.0.1";
    archive.calledAeTitle = "ORTHANC";
    EXPECT_EQ(archive.Missing(), "");
    archive.callingAeTitle = "";  // the sender's own default then
    EXPECT_EQ(archive.Missing(), "");
    archive.calledAeTitle = "ARCHIVE_OF_THE_WARD";  // 19 characters: a cut one would be refused
    archive.callingAeTitle = "QUORVEL\\2";
    // Both bad titles are named, called first, joined by a comma and space.
    EXPECT_EQ(archive.Missing(), "CalledAETitle, CallingAETitle");
    archive.calledAeTitle = "ARCHIVE_OF_THE_W";           // exactly 16
    archive.callingAeTitle = "\xe5\xb1\xb1\xe7\x94\xb0";  // not the default repertoire
    EXPECT_EQ(archive.Missing(), "CallingAETitle");
    // Nothing goes out with such a setting.
    const DicomSendOutcome outcome = CDicomSender::Send(archive, "/nonexistent.dcm", "1.2", "1.2");
    EXPECT_FALSE(outcome.stored);
    EXPECT_NE(outcome.error.find("CallingAETitle"), std::string::npos) << outcome.error;
}
