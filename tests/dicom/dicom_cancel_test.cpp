// Closing Quorvel while an archive stalls: each wait of a send (connecting, the association,
// the transfer) ends at once when cancelled, however long the archive's timeouts are.
#include "dicom/dicom_cancel.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "dicom/dicom_send_queue.h"
#include "dicom/dicom_sender.h"
#include "dicom/worklist_query.h"
#include "dicom_test_support.h"
#include "tests/support/silent_peer.h"
#include "tests/support/test_support.h"

using testing_support::CSilentPeer;

namespace {

// Far beyond any wait below: only the cancel can end a send in time.
constexpr int kArchiveTimeoutS = 600;
constexpr auto kBound = std::chrono::seconds(120);

DicomArchive ArchiveAt(int port) {
    DicomArchive archive;
    archive.host = "127.0.0.1";
    archive.port = port;
    archive.calledAeTitle = "STALLING";
    archive.callingAeTitle = "QUORVELTEST";
    archive.timeoutSeconds = kArchiveTimeoutS;
    return archive;
}

// A secondary capture object far larger than the sockets' buffers.
bool WriteLargeObject(const std::string& path) {
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    char uid[100];
    d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    std::vector<Uint8> pixels(64u << 20, 0x55);
    d->putAndInsertUint8Array(DCM_PixelData, pixels.data(),
                              static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// An archive that accepts the association and then stops reading, as one whose disk or network
// has stalled mid-transfer.
class CStallingArchive : public DcmSCP {
  public:
    explicit CStallingArchive(int port) {
        setPort(static_cast<Uint16>(port));
        setAETitle("STALLING");
        setConnectionBlockingMode(DUL_NOBLOCK);
        setConnectionTimeout(2);
        OFList<OFString> syntaxes;
        syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
        addPresentationContext(UID_SecondaryCaptureImageStorage, syntaxes);
    }
    std::future<void> acknowledged() { return m_acknowledged.get_future(); }
    void Release() {
        m_released = true;
        m_done = true;
    }

  protected:
    void notifyAssociationAcknowledge() override {
        m_acknowledged.set_value();
        while (!m_released) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The sender reaches the port once before its association: that connection is not it.
    OFBool stopAfterCurrentAssociation() override { return m_done.load(); }
    OFBool stopAfterConnectionTimeout() override { return m_done.load(); }

  private:
    std::promise<void> m_acknowledged;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_done{false};
};

// Sends file to archive on a thread of its own; cancel ends it.
std::future<DicomSendOutcome> SendAway(const DicomArchive& archive, const std::string& file,
                                       const CDicomCancel& cancel) {
    return std::async(std::launch::async, [archive, file, &cancel] {
        return CDicomSender::Send(archive, file, UID_SecondaryCaptureImageStorage,
                                  UID_LittleEndianExplicitTransferSyntax, &cancel);
    });
}

}  // namespace

TEST(DicomCancelTest, ATransferTheArchiveStoppedReadingEndsWhenCancelled) {
    QTemporaryDir dir;
    const std::string object = dir.path().toStdString() + "/large.dcm";
    ASSERT_TRUE(WriteLargeObject(object));
    const int port = testing_support::FreePort();
    CStallingArchive archive(port);
    std::future<void> acknowledged = archive.acknowledged();
    std::thread listening([&archive] { archive.listen(); });
    if (!testing_support::WaitUntil([port] { return archive_testing::Accepts(port); })) {
        archive.Release();
        listening.join();
        FAIL() << "the test's archive does not listen";
    }

    CDicomCancel cancel;
    std::future<DicomSendOutcome> send = SendAway(ArchiveAt(port), object, cancel);
    const bool reached = testing_support::WaitUntil([&] {
        return acknowledged.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               send.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // 64 MB cannot pass while the archive does not read: the sender is writing now.
    cancel.Cancel();
    const bool ended = send.wait_for(kBound) == std::future_status::ready;
    archive.Release();
    listening.join();
    ASSERT_TRUE(reached);
    ASSERT_TRUE(ended);
    const DicomSendOutcome outcome = send.get();
    ASSERT_EQ(acknowledged.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the archive never took the association: " << outcome.error;
    EXPECT_FALSE(outcome.stored);
    EXPECT_TRUE(outcome.cancelled) << outcome.error;
}

TEST(DicomCancelTest, ConnectingToAnArchiveThatDropsTheConnectionEndsWhenCancelled) {
    CSilentPeer peer(/*full=*/true);
    ASSERT_TRUE(peer.ok());
    CDicomCancel cancel;
    std::future<DicomSendOutcome> send =
        SendAway(ArchiveAt(peer.Port()), "/nonexistent.dcm", cancel);
    if (!testing_support::WaitUntil([&peer] { return peer.SomeoneConnecting(); })) {
        cancel.Cancel();
        send.wait();
        GTEST_SKIP() << "this kernel answered a connection to a full backlog";
    }
    cancel.Cancel();
    ASSERT_EQ(send.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(send.get().cancelled);
}

TEST(DicomCancelTest, StoppingTheQueueDuringAStalledAssociationKeepsTheItemForTheNextStart) {
    dicom_testing::CExamWithClip exam;
    ASSERT_TRUE(exam.ok());
    ExamResult<std::vector<SendItem>> items =
        CDicomSendQueue::QueueClip(exam.Store(), dicom_testing::CExamWithClip::kClip);
    ASSERT_TRUE(items.ok());
    CSilentPeer peer;
    ASSERT_TRUE(peer.ok());
    std::atomic<int> reports{0};
    CDicomSendQueue queue(exam.Store(), exam.Root() + "/.outgoing",
                          [&reports](DicomSendReport) { ++reports; });
    queue.SetArchive(ArchiveAt(peer.Port()));
    queue.Start();
    // The association's request has arrived; the archive never answers it.
    ASSERT_TRUE(peer.WaitForBytes(testing_support::kPatienceMs));
    std::future<void> stopped = std::async(std::launch::async, [&queue] { queue.Stop(); });
    ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready);

    EXPECT_EQ(reports.load(), 0);
    ExamResult<std::vector<SendItem>> waiting = exam.Store().WaitingSends();
    ASSERT_TRUE(waiting.ok());
    ASSERT_EQ(waiting.value.size(), items.value.size());
    for (const SendItem& item : waiting.value) {
        EXPECT_EQ(item.attempts, 0) << "closing is not the archive's failure";
        EXPECT_LE(item.nextTry, std::time(nullptr));
    }
}

TEST(DicomCancelTest, AWorklistQueryTheServerNeverAnswersEndsWhenCancelled) {
    CSilentPeer peer;
    ASSERT_TRUE(peer.ok());
    WorklistSettings settings;
    settings.host = "localhost";  // a name: looked up as the archive's would be
    settings.port = peer.Port();
    settings.calledAeTitle = "SILENT";
    CDicomCancel cancel;
    std::future<CWorklistQuery::Result> query = std::async(
        std::launch::async, [&] { return CWorklistQuery::Run(settings, "2030-05-17", &cancel); });
    ASSERT_TRUE(peer.WaitForBytes(testing_support::kPatienceMs));
    cancel.Cancel();
    ASSERT_EQ(query.wait_for(kBound), std::future_status::ready);
    const CWorklistQuery::Result result = query.get();
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.entries.empty());
    // Ended by the cancel, not by the server's timeout.
    EXPECT_NE(result.detail.find("cancelled"), std::string::npos) << result.detail;
}
