// DCMTK's SCU with every wait of an exchange ended by a CDicomCancel: the name lookup and the
// connection are made here, waiting on the cancel as well, and the association's reads and
// writes go through a connection that polls the cancel beside its socket. DCMTK's own waits
// cannot be interrupted from another thread, so without this, closing Quorvel would wait for
// a stalled archive until its timeouts ran out.
#pragma once

#include <dcmtk/dcmnet/scu.h>

#include <memory>

#include "dicom/dicom_cancel.h"

class DcmTransportLayer;

// Holds the SCU's transport layer; a base before DcmSCU, so that the layer outlives the network
// DcmSCU drops in its destructor.
struct CCancellableScuLayer {
    std::unique_ptr<DcmTransportLayer> m_layer;
};

class CCancellableScu : private CCancellableScuLayer, public DcmSCU {
  public:
    // cancel outlives the SCU; null for an exchange nothing cancels.
    explicit CCancellableScu(const CDicomCancel* cancel);
    ~CCancellableScu() override;

    OFCondition initNetwork() override;
    // Finds and reaches the peer first, so that only a peer that has just answered is left to
    // DCMTK's own connect.
    OFCondition negotiateAssociation() override;

    // The condition an exchange ends with when it was cancelled.
    static const OFConditionConst& CancelledCondition();

  private:
    bool Cancelled() const { return m_cancel && m_cancel->Cancelled(); }

    const CDicomCancel* m_cancel;
};
