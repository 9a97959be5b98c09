/*
 * Runs DCMTK's wlmscpfs over a temporary worklist folder holding a subfolder named kAeTitle with a
 * lockfile and one .wl file per Add. Add builds each entry with patient and request attributes at
 * top level and a single Scheduled Procedure Step item. Start picks a free port, spawns the server
 * and judges readiness from the kernel's socket tables. Failures go to m_error.
 */
#include "tests/support/worklist_server.h"

#include <arpa/inet.h>
#include <dcmtk/config/osconfig.h>  // before any other DCMTK header
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

namespace {

// Whether a socket listens on port, from the kernel's tables: asking the server itself would
// leave it an aborted association to log.
bool Listening(int port) {
    // Port 4242, for instance, becomes ":1092 ", matched against the end of the local address
    // field with a space appended.
    const QString local = QStringLiteral(":%1 ").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    // A listener may appear in the IPv4 or the IPv6 table; a table that cannot be opened is
    // skipped.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // sl local_address rem_address st ...; 0A is LISTEN.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QStringList fields =
                QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
            // simplified() collapses the column padding, so fields[1] is the local address and
            // fields[3] the state; the heading's "st" and short lines never match.
            if (fields.size() > 3 && (fields[1] + QLatin1Char(' ')).endsWith(local) &&
                fields[3] == QLatin1String("0A"))
                return true;
        }
    }
    return false;
}

}  // namespace

CWorklistServer::CWorklistServer() {
    QDir(m_dir.path()).mkpath(QString::fromLatin1(kAeTitle));
    // wlmscpfs locks this file while it reads the folder.
    QFile lock(m_dir.filePath(QString::fromLatin1(kAeTitle) + QStringLiteral("/lockfile")));
    // Only the failure is recorded; the file is left empty and closed when lock goes out of scope.
    if (!lock.open(QIODevice::WriteOnly)) m_error = "lockfile not made";
}

CWorklistServer::~CWorklistServer() = default;

bool CWorklistServer::Add(const std::string& name, const Item& item) {
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    if (!item.charset.empty()) d.putAndInsertString(DCM_SpecificCharacterSet, item.charset.c_str());
    d.putAndInsertString(DCM_PatientID, item.patientId.c_str());
    d.putAndInsertString(DCM_PatientName, item.patientName.c_str());
    d.putAndInsertString(DCM_PatientBirthDate, item.birthDate.c_str());
    d.putAndInsertString(DCM_PatientSex, item.sex.c_str());
    d.putAndInsertString(DCM_AccessionNumber, item.accessionNumber.c_str());
    d.putAndInsertString(DCM_RequestedProcedureDescription, item.procedure.c_str());
    // The IDs derive from the accession number, e.g. "A1" gives "RPA1" here and "SPSA1" for the
    // step.
    d.putAndInsertString(DCM_RequestedProcedureID, ("RP" + item.accessionNumber).c_str());
    d.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.10.1.1");
    d.insertEmptyElement(DCM_ReferringPhysicianName);
    DcmItem* step = nullptr;
    // -2 makes DCMTK append a new item; the sequence is empty, so this is its first.
    d.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, -2);
    if (!step) {
        m_error = "no step item";
        return false;
    }
    step->putAndInsertString(DCM_Modality, item.modality.c_str());
    step->putAndInsertString(DCM_ScheduledStationAETitle, "CAPILLARY1");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, item.date.c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, item.time.c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepID, ("SPS" + item.accessionNumber).c_str());
    step->putAndInsertString(DCM_ScheduledProcedureStepDescription, item.procedure.c_str());
    step->insertEmptyElement(DCM_ScheduledPerformingPhysicianName);
    const QString path = m_dir.filePath(QString::fromLatin1(kAeTitle) + QLatin1Char('/') +
                                        QString::fromStdString(name) + QStringLiteral(".wl"));
    const OFCondition saved =
        file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit);
    if (saved.bad()) m_error = std::string("writing ") + name + ": " + saved.text();
    return saved.good();
}

bool CWorklistServer::Start() {
    const QByteArray log = QFile::encodeName(m_dir.filePath(QStringLiteral("wlmscpfs.log")));
    const QByteArray data = QFile::encodeName(m_dir.path());
    // The port may be taken between finding it free and the server's bind: then another.
    for (int attempt = 0; attempt < 5 && !m_process.Running(); ++attempt) {
        m_port = testing_support::FreePort();
        const std::string port = std::to_string(m_port);
        // One process, no forks, so that stopping it leaves nothing behind; the character set
        // of each file goes out with its entry.
        std::vector<std::string> args = {"--single-process",      "--keep-char-set",
                                         "--disable-host-lookup", "-dfp",
                                         data.constData(),        port};
        if (!m_process.Start("wlmscpfs", args, log.constData())) {
            m_error = m_process.Error();
            return false;
        }
        // Only a process that is still running with its port in LISTEN counts as started;
        // WaitUntil also returns early when the process ends.
        if (WaitUntil([&] { return Listening(m_port) || !m_process.Running(); }) &&
            m_process.Running())
            return true;
        // Still running without a listener after the wait timed out: reported with no further
        // attempt.
        if (m_process.Running()) {
            m_error = "wlmscpfs does not listen";
            return false;
        }
    }
    // Reached when every attempt's process ended; the log text becomes the error, empty after the
    // prefix if the log cannot be read.
    QFile out(QString::fromLocal8Bit(log));
    out.open(QIODevice::ReadOnly);
    m_error = "wlmscpfs ended: " + out.readAll().toStdString();
    return false;
}

}  // namespace testing_support
