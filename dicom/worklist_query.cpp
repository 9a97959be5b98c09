/*
 * Runs one modality worklist C-FIND through DCMTK and turns each pending answer into a
 * WorklistEntry. Run sets up the association, sends the query that BuildQuery fills, then reads
 * each answer's dataset through ReadEntry after converting it to UTF-8. When DCMTK's conversion
 * fails, a second path decodes Japanese ISO 2022 values from an untouched copy. Otherwise only
 * plain ASCII is kept. Guards free DCMTK's responses and release the association on every return.
 * Any failure becomes an Error plus a detail text for the log.
 */
#include "dicom/worklist_query.h"

#include <dcmtk/config/osconfig.h>  // before any other DCMTK header
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <QDate>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "dicom/cancellable_scu.h"
#include "dicom/iso2022_text.h"

namespace {

using Error = CWorklistQuery::Error;

// DcmSCU hands over its responses for the caller to free.
struct ResponsesGuard {
    OFList<QRResponse*> list;
    // Deletes every response DCMTK appended, on every path out of Run, including the early failure
    // returns.
    ~ResponsesGuard() {
        for (QRResponse* r : list) delete r;
    }
};

// Releases the association however the query ends.
struct AssociationGuard {
    DcmSCU& scu;
    ~AssociationGuard() {
        // Releases only an association that is still up; DCMTK may already have dropped a broken
        // one.
        if (scu.isConnected()) scu.releaseAssociation();
    }
};

// Builds a failed Result whose detail reads as what was being done, then DCMTK's condition text,
// with no entries.
CWorklistQuery::Result Failure(Error error, const std::string& what, const OFCondition& cond) {
    CWorklistQuery::Result r;
    r.error = error;
    r.detail = what + ": " + cond.text();
    return r;
}

// Rejection, or no usable presentation context, means the server answered and said no; a read
// timeout means it went silent; anything else is taken as not reaching it.
Error ErrorOfConnecting(const OFCondition& cond) {
    if (cond == DUL_ASSOCIATIONREJECTED || cond == NET_EC_NoAcceptablePresentationContexts)
        return Error::Refused;
    if (cond == DUL_READTIMEOUT) return Error::TimedOut;
    return Error::Unreachable;
}

// Values left in a character set DCMTK could not convert: only plain ASCII is read.
bool IsPlainAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// Returns an empty string for a missing element or one made only of spaces.
std::string Text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    // The whole value, backslashes and all, trimmed.
    if (item.findAndGetOFStringArray(tag, value).bad()) return {};
    const size_t first = value.find_first_not_of(' ');
    if (first == OFString_npos) return {};
    const size_t last = value.find_last_not_of(' ');
    return std::string(value.c_str() + first, last - first + 1);
}

std::string IsoDate(const std::string& da) {
    const QDate d = QDate::fromString(QString::fromStdString(da), QStringLiteral("yyyyMMdd"));
    // Turns a DA value such as YYYYMMDD into the ISO form; any value that does not parse gives an
    // empty string.
    return d.isValid() ? d.toString(Qt::ISODate).toStdString() : std::string();
}

// TM is HHMM[SS[.F]]; an old server may still send HH:MM:SS.
std::string HourMinute(std::string tm) {
    tm.erase(std::remove(tm.begin(), tm.end(), ':'), tm.end());
    // Example: "09:30:00" loses its colons to "093000" and gives "09:30"; "930" is too short and
    // gives an empty string.
    if (tm.size() < 4 || !std::all_of(tm.begin(), tm.begin() + 4, ::isdigit)) return {};
    return tm.substr(0, 2) + ":" + tm.substr(2, 2);
}

// Turns an element's value into UTF-8 in place; false when it cannot, the value then left in the
// entry's own character set, of which only what is plain ASCII is taken (of a name, the groups
// that are: the alphabetic one, usually).
using Decode = std::function<bool(const DcmTagKey& tag, std::string& value)>;

// Keeps the '=' separators and blanks each group that is not plain ASCII, so groups keep their
// positions for ReadableName. Example: "Family^Given=X=Y", where X and Y are not ASCII, gives
// "Family^Given==".
std::string AsciiGroups(const std::string& name) {
    std::string kept;
    size_t start = 0;
    for (size_t end = 0; end != std::string::npos; start = end + 1) {
        end = name.find('=', start);
        const std::string group = name.substr(start, end - start);
        // start is 0 only for the first group, so each later group gets its separator back even
        // when it is blanked.
        kept += (start ? "=" : "") + (IsPlainAscii(group) ? group : std::string());
    }
    return kept;
}

WorklistEntry ReadEntry(DcmDataset& identifier, const Decode& decode) {
    auto text = [&decode](DcmItem& item, const DcmTagKey& tag) {
        std::string value = Text(item, tag);
        // A value is kept when decode succeeded, or when the value it left behind is plain ASCII;
        // otherwise it is dropped.
        return decode(tag, value) || IsPlainAscii(value) ? value : std::string();
    };
    WorklistEntry e;
    e.patientId = text(identifier, DCM_PatientID);
    std::string name = Text(identifier, DCM_PatientName);
    // A name is not dropped whole when decoding fails; its ASCII groups survive, and ReadableName
    // then picks among them.
    if (!decode(DCM_PatientName, name)) name = AsciiGroups(name);
    e.patientName = CWorklistQuery::ReadableName(name);
    e.birthDate = IsoDate(Text(identifier, DCM_PatientBirthDate));
    const std::string sex = Text(identifier, DCM_PatientSex);
    // Any sex code other than these three is left empty.
    if (sex == "F" || sex == "M" || sex == "O") e.sex = sex;
    e.accessionNumber = text(identifier, DCM_AccessionNumber);
    e.requestedProcedure = text(identifier, DCM_RequestedProcedureDescription);
    DcmItem* step = nullptr;
    // Only the first scheduled step is read; an answer without the sequence keeps an empty
    // modality and time.
    if (identifier.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0).good() &&
        step) {
        e.modality = Text(*step, DCM_Modality);
        e.scheduledTime = HourMinute(Text(*step, DCM_ScheduledProcedureStepStartTime));
        if (e.requestedProcedure.empty())
            e.requestedProcedure = text(*step, DCM_ScheduledProcedureStepDescription);
    }
    return e;
}

void BuildQuery(DcmDataset& q, const WorklistSettings& settings, const std::string& date) {
    // Our keys are plain ASCII; this tells the server we read Unicode best.
    q.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 192");
    for (const DcmTagKey& key :
         {DCM_AccessionNumber, DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_PatientSex,
          DCM_RequestedProcedureDescription, DCM_RequestedProcedureID})
        q.insertEmptyElement(key);
    DcmItem* step = nullptr;
    // -2 asks DCMTK to append a new item and return it in step.
    q.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, -2);
    if (!step) return;
    // An empty modality is sent as an empty key and so matches any modality.
    step->putAndInsertString(DCM_Modality, settings.modality.c_str());
    std::string day = date;
    // The date comes as YYYY-MM-DD and goes out in DICOM's form, YYYYMMDD.
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, day.c_str());
    for (const DcmTagKey& key :
         {DCM_ScheduledProcedureStepStartTime, DCM_ScheduledStationAETitle,
          DCM_ScheduledProcedureStepDescription, DCM_ScheduledProcedureStepID})
        step->insertEmptyElement(key);
}

bool IsPending(Uint16 status) {
    // Pending statuses are the ones that carry a match; the final response has no entry and ends
    // the answer.
    return status == 0xFF00 || status == 0xFF01;
}

}  // namespace

// Example: "Family^Given^Middle^Prefix^Suffix" gives "Family Given Middle"; "Family^^Middle" gives
// "Family Middle", because empty parts are skipped.
std::string CWorklistQuery::ReadableName(const std::string& dicomName) {
    std::vector<std::string> groups;
    size_t start = 0;
    for (size_t eq; (eq = dicomName.find('=', start)) != std::string::npos; start = eq + 1)
        groups.push_back(dicomName.substr(start, eq - start));
    groups.push_back(dicomName.substr(start));
    auto hasText = [](const std::string& g) {
        // A group made only of carets and spaces counts as absent, so "=^=" falls through to the
        // next group in the order.
        return g.find_first_not_of("^ ") != std::string::npos;
    };
    std::string chosen;
    // Groups are tried in the order ideographic, alphabetic, phonetic; when none has text, chosen
    // stays empty and the result is empty.
    for (size_t i : {1, 0, 2})
        if (i < groups.size() && hasText(groups[i])) {
            chosen = groups[i];
            break;
        }
    // Family, given, middle; the prefix and suffix are left out.
    std::string name;
    start = 0;
    // start <= size lets an empty last part be read; after the last caret, start passes the size
    // and the loop ends.
    for (int part = 0; part < 3 && start <= chosen.size(); ++part) {
        size_t caret = chosen.find('^', start);
        if (caret == std::string::npos) caret = chosen.size();
        std::string piece = chosen.substr(start, caret - start);
        const size_t first = piece.find_first_not_of(' ');
        if (first != std::string::npos) {
            piece = piece.substr(first, piece.find_last_not_of(' ') - first + 1);
            name += (name.empty() ? "" : " ") + piece;
        }
        start = caret + 1;
    }
    return name;
}

CWorklistQuery::Result CWorklistQuery::Run(const WorklistSettings& settings,
                                           const std::string& date, const CDicomCancel* cancel) {
    // DCMTK tells each step of an association at its info level; only its warnings matter.
    static std::once_flag quiet;
    std::call_once(quiet,
                   [] { OFLog::getLogger("dcmtk.dcmnet").setLogLevel(OFLogger::WARN_LOG_LEVEL); });
    CCancellableScu scu(cancel);
    scu.setAETitle(settings.callingAeTitle.c_str());
    scu.setPeerHostName(settings.host.c_str());
    scu.setPeerPort(static_cast<Uint16>(settings.port));
    scu.setPeerAETitle(settings.calledAeTitle.c_str());
    scu.setConnectionTimeout(kConnectTimeoutS);
    scu.setACSETimeout(kAssociationTimeoutS);
    // In DCMTK, the DIMSE timeout only holds in non-blocking mode, so the two settings go
    // together.
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setDIMSETimeout(kAnswerTimeoutS);
    OFList<OFString> syntaxes;
    // Explicit little endian is offered first, with implicit as the fallback the server may pick.
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    scu.addPresentationContext(UID_FINDModalityWorklistInformationModel, syntaxes);

    OFCondition cond = scu.initNetwork();
    if (cond.bad()) return Failure(Error::Failed, "setting up the network", cond);
    cond = scu.negotiateAssociation();
    if (cond.bad()) return Failure(ErrorOfConnecting(cond), "connecting", cond);
    // Declared only after negotiation succeeds, so there is nothing to release on the earlier
    // returns. It is destroyed before scu and after the responses.
    AssociationGuard release{scu};
    const T_ASC_PresentationContextID context =
        scu.findPresentationContextID(UID_FINDModalityWorklistInformationModel, "");
    // A context ID of 0 means the server accepted the association but not the worklist model.
    if (context == 0)
        return Failure(Error::Refused, "the server", NET_EC_NoAcceptablePresentationContexts);

    DcmDataset query;
    BuildQuery(query, settings, date);
    ResponsesGuard responses;
    cond = scu.sendFINDRequest(context, &query, &responses.list);
    if (cond.bad()) {
        // No data, or a read timeout, while waiting for answers means the server stopped
        // answering; other conditions count as a failure.
        const bool silent = cond == DIMSE_NODATAAVAILABLE || cond == DUL_READTIMEOUT;
        return Failure(silent ? Error::TimedOut : Error::Failed, "asking", cond);
    }

    Result result;
    Uint16 final = 0;
    for (QRResponse* r : responses.list) {
        // final ends up holding the status of the last response, which decides below whether the
        // whole answer counts.
        final = r->m_status;
        if (!IsPending(r->m_status) || !r->m_dataset) continue;
        DcmDataset& entry = *r->m_dataset;
        OFString charset;
        entry.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
        // Names come in the entry's own character set; DCMTK turns them into UTF-8. Debian's
        // DCMTK converts through the C library's iconv, which lacks the Japanese ISO 2022
        // multi-byte sets (IR 87, IR 159): those are decoded here, from the bytes as they came,
        // since DCMTK may have converted some elements before it failed.
        std::optional<DcmDataset> asSent;
        // The copy must be made before convertToUTF8, which rewrites the entry in place and may
        // have changed some elements before it fails.
        if (CIso2022Text::Reads(charset.c_str())) asSent.emplace(entry);
        const OFCondition converted = entry.convertToUTF8();
        if (converted.good()) {
            result.entries.push_back(
                ReadEntry(entry, [](const DcmTagKey&, std::string&) { return true; }));
        } else if (asSent) {
            CIso2022Text iso2022(charset.c_str());
            auto decode = [&](const DcmTagKey& tag, std::string& value) {
                std::string utf8, failure;
                if (iso2022.Decode(value, utf8, failure)) {
                    value = std::move(utf8);
                    return true;
                }
                // The note names the character set, the tag and the decoder's message, but never
                // the value.
                result.detail += "an entry in \"" + std::string(charset.c_str()) +
                                 "\": " + DcmTag(tag).getTagName() +
                                 " read as ASCII only: " + failure + "; ";
                return false;
            };
            result.entries.push_back(ReadEntry(*asSent, decode));
        } else {
            result.detail += "an entry in \"" + std::string(charset.c_str()) +
                             "\" read as ASCII only: " + converted.text() + "; ";
            result.entries.push_back(
                ReadEntry(entry, [](const DcmTagKey&, std::string&) { return false; }));
        }
    }
    // Entries gathered from pending answers are discarded when the final status is not success or
    // nothing came back. The notes collected so far stay in detail, ahead of the status.
    if (responses.list.empty() || final != 0x0000) {
        result.error = Error::Failed;
        result.status = final;
        result.detail += "the server answered with status " + std::to_string(final);
        result.entries.clear();
        return result;
    }
    // HH:MM strings sort in time order because both fields are zero-padded; an entry without a
    // time sorts first, and entries that tie keep the server's order.
    std::stable_sort(result.entries.begin(), result.entries.end(),
                     [](const WorklistEntry& a, const WorklistEntry& b) {
                         return std::tie(a.scheduledTime, a.patientName) <
                                std::tie(b.scheduledTime, b.patientName);
                     });
    return result;
}
