// A way to end a DICOM exchange from another thread: set once, it wakes every wait of the
// exchange (name lookup, connecting, reading, writing) at once. An eventfd that stays readable
// once set, so any number of polls see it.
#pragma once

class CDicomCancel {
  public:
    CDicomCancel();
    ~CDicomCancel();
    CDicomCancel(const CDicomCancel&) = delete;
    CDicomCancel& operator=(const CDicomCancel&) = delete;

    // Any thread.
    void Cancel();
    bool Cancelled() const;
    // For the next exchange: only while none runs.
    void Reset();
    // Readable once cancelled; -1 when the eventfd could not be made (then nothing is
    // cancellable and exchanges end by their timeouts, as without this).
    int Fd() const { return m_fd; }

  private:
    int m_fd;
};
