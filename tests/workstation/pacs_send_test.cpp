// The capture window and the picture archive: a clip saved during an exam with AutoSend=1
// reaches an Orthanc of the test's own and the strip says so, and a snapshot taken of it later
// follows; an archive's refusal is told once; missing settings and a clip without an exam are
// told.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/profile.h"
#include "tests/support/orthanc_server.h"
#include "tests/support/spawned_process.h"
#include "tests/support/test_support.h"
#include "tests/workstation/clip_strip_fixture.h"

using archive_testing::COrthanc;
using platform::v4l2::EmulatedCameraConfig;
using workstation_testing::ClipStripTest;

namespace {

class PacsWindowTest : public ClipStripTest {
  protected:
    void SetUp() override {
        ClipStripTest::SetUp();
        const platform::SYSTEMTIME t = testing_support::LocalTime(2025, 3, 5, 9, 4, 3);
        platform::SetLocalTimeForTesting(&t);
        Install({EmulatedCameraConfig::Microscope()});
    }
    void Setting(const char* key, const QString& value) {
        ASSERT_EQ(platform::WritePrivateProfileStringW(
                      QStringLiteral("PACS"), QString::fromLatin1(key), value,
                      QDir(m_folder->Path()).filePath(QStringLiteral("Quorvel.ini"))),
                  0);
    }
    // Records a few frames and saves them: the clip's path.
    QString RecordAndSave() {
        Click(&m_dlg->m_btnRecord);
        EXPECT_TRUE(WaitFrames(6));
        Click(&m_dlg->m_btnRecord);
        EXPECT_TRUE(WaitFrames(2));
        Click(&m_dlg->m_btnSave);
        return VideoDir() + QStringLiteral("/2025-03-05/090403.avi");
    }
    QString StripText(const QString& path) const {
        const auto& paths = m_dlg->m_videoPaths;
        const auto at = std::find(paths.begin(), paths.end(), path);
        if (at == paths.end()) return {};
        const QListWidgetItem* item = m_dlg->m_videoList.item(static_cast<int>(at - paths.begin()));
        return item ? item->text() : QString();
    }
    // An exam for the window's clips from now on.
    CExamStore* ChooseExam() {
        CExamStore* store = m_dlg->Exam()->Store(true);
        if (!store) return nullptr;
        Patient patient{0, "1234", "YAMADA Hanako", "1970-04-01", "F"};
        patient.row = store->CreatePatient(patient).value;
        const Visit visit = store->VisitOn(patient.row, "2025-03-05").value;
        m_dlg->Exam()->Choose({patient, visit, "R2"});
        return store;
    }
};

}  // namespace

TEST_F(PacsWindowTest, ClipSavedDuringAnExamIsSentOnItsOwnAndTheStripSaysSo) {
    if (!COrthanc::Installed()) GTEST_SKIP() << "Orthanc is not installed; make deps installs it";
    COrthanc orthanc;
    ASSERT_TRUE(orthanc.Start());
    Setting("Host", QStringLiteral("127.0.0.1"));
    Setting("Port", QString::number(orthanc.DicomPort()));
    Setting("CalledAETitle", QString::fromLatin1(archive_testing::kArchiveAet));
    Setting("AutoSend", QStringLiteral("1"));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_dlg->m_pacs->Configured());

    CExamStore* store = ChooseExam();
    ASSERT_NE(store, nullptr);
    const QString clip = RecordAndSave();

    const QString sent = Lang("IDS_PACS_SENT");
    ASSERT_TRUE(testing_support::WaitUntil([&] { return StripText(clip).contains(sent); }))
        << StripText(clip).toStdString() << "\n"
        << LogLines().join(QLatin1Char('\n')).toStdString();
    const std::vector<std::string> instances = orthanc.Instances();
    ASSERT_EQ(instances.size(), 1u);
    const QJsonObject tags =
        QJsonDocument::fromJson(QByteArray::fromStdString(
                                    orthanc.Get("/instances/" + instances[0] + "/simplified-tags")))
            .object();
    EXPECT_EQ(tags.value("PatientID").toString(), "1234");
    EXPECT_EQ(tags.value("ImageLaterality").toString(), "R");
    const auto row = store->ClipByPath("2025-03-05/090403.avi");
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(tags.value("NumberOfFrames").toString().toLongLong(), *row.value.record.frameCount);
    EXPECT_TRUE(m_boxes.empty());

    // A snapshot taken of the clip afterwards goes after it without being asked.
    if (m_dlg->m_bDualView == 0) Click(&m_dlg->m_btnView);
    DropAt(PointOf(1007), clip);
    ASSERT_TRUE(WaitPlaying(m_dlg->m_pPlayer1));
    m_dlg->m_review->Snapshot(m_dlg->m_review->Pane(0));
    ASSERT_TRUE(testing_support::WaitUntil([&] { return orthanc.Instances().size() == 2; }))
        << LogLines().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return StripText(clip).contains(sent); }));
    for (const QString& line : LogLines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("YAMADA"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("1970-04-01"))) << line.toStdString();
    }
}

TEST_F(PacsWindowTest, MissingSettingsAreNamedAndAClipWithoutAnExamIsNotSent) {
    Setting("Port", QStringLiteral("11112"));
    ASSERT_TRUE(Open());
    EXPECT_FALSE(m_dlg->m_pacs->Configured());
    const QString menu = m_dlg->m_pacs->MenuText();
    EXPECT_TRUE(menu.contains(QStringLiteral("Host"))) << menu.toStdString();
    EXPECT_TRUE(menu.contains(QStringLiteral("CalledAETitle"))) << menu.toStdString();
    EXPECT_FALSE(menu.contains(QStringLiteral("Port"))) << menu.toStdString();

    const QString clip = RecordAndSave();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !StripText(clip).isEmpty(); }));
    m_dlg->m_pacs->Send(clip);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes.back().text, Lang("IDS_PACS_NO_EXAM"));
    EXPECT_FALSE(StripText(clip).contains(Lang("IDS_PACS_WAITING")));
}

// DCMTK's storescp answers a store it cannot write with a failure status (Out of Resources):
// its output folder is taken away once it listens. The user hears of it once, with the status,
// however often the queue tries again.
TEST_F(PacsWindowTest, AnArchivesRefusalIsToldOnceWithItsStatus) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const int port = testing_support::FreePort();
    testing_support::CSpawnedProcess scp;
    if (!scp.Start("storescp",
                   {"+xa", "-aet", archive_testing::kArchiveAet, "-od", out.toStdString(),
                    std::to_string(port)},
                   dir.filePath(QStringLiteral("storescp.log")).toStdString()))
        GTEST_SKIP() << "storescp (Debian's dcmtk) cannot start: " << scp.Error();
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return archive_testing::Accepts(port) || !scp.Running(); }));
    ASSERT_TRUE(scp.Running());
    ASSERT_TRUE(QDir(out).removeRecursively());

    Setting("Host", QStringLiteral("127.0.0.1"));
    Setting("Port", QString::number(port));
    Setting("CalledAETitle", QString::fromLatin1(archive_testing::kArchiveAet));
    Setting("AutoSend", QStringLiteral("1"));
    ASSERT_TRUE(Open());
    ASSERT_NE(ChooseExam(), nullptr);
    const QString clip = RecordAndSave();

    ASSERT_TRUE(testing_support::WaitUntil([&] { return !m_boxes.empty(); }))
        << LogLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_boxes.front().text, Lang("IDS_PACS_REFUSED").arg(QStringLiteral("0xA700")));
    // Tried again at once, refused again: the log has it, the user is not told twice.
    auto refusals = [&] { return LogLines().filter(QStringLiteral("status 0xA700")).size(); };
    const int before = refusals();
    m_dlg->m_pacs->RetryNow();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return refusals() > before; }));
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return StripText(clip).contains(Lang("IDS_PACS_FAILED"));
    })) << StripText(clip).toStdString();
    EXPECT_EQ(m_boxes.size(), 1u);
    Close();
    scp.Stop();
}
