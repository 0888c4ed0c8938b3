// The framework's file object, in the small form the document model needs:
// POSIX descriptors, 64-bit offsets, a read/write buffer, and short reads and
// failed writes reported as results rather than exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CFile {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Open modes of SafeOpen: read only; create and truncate for writing;
    // create without truncating for writing, positioned at the end.
    // modeReadWrite: an existing file, neither created nor truncated.
    enum OpenMode { modeRead, modeWriteTruncate, modeWriteAppend, modeReadWrite };

    // Only a regular file is opened: a folder, FIFO or device is refused
    // without waiting for a peer.
    bool OpenFile(const char* path, OpenMode mode);
    // Flushes the buffer and closes; false when the pending bytes could not
    // be written.
    bool Close();
    // Closes without writing what is buffered.
    void Abort();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& GetOpenedName() const { return m_openedName; }

    virtual std::string GetFilePath() const { return m_openedName; }

    // Bytes actually read (short at the end of the file or on an error).
    size_t Read(void* buffer, size_t count);
    // True only when every byte went to the file (or its buffer).
    bool Write(const void* buffer, size_t count);
    // The new position, or -1.
    int64_t Seek(int64_t offset, SeekPosition from);
    int64_t SeekToEnd() { return Seek(0, end); }
    int64_t GetPosition() const { return m_pos; }
    int64_t GetLength();
    bool SetLength(int64_t length);
    bool Flush();
    // Flush, then make the data durable (fdatasync).
    bool Sync();
    // Flush, then fsync data and metadata.
    bool SyncAll();
    int Descriptor() const { return m_fd; }
    // A write of this file failed since it was opened.
    bool HadWriteError() const { return m_writeFailed; }
    // The system's error number of the first failed write (or length
    // change, or sync) since the file was opened; 0 when none failed.
    int WriteErrno() const { return m_writeErrno; }

    // A test seam: after this many more bytes have been handed to the
    // operating system, every write fails as on a full disk (-1: never).
    // Process-wide.
    static void FailWritesAfter(int64_t bytes);
    // A measuring seam: false makes Sync and SyncAll flush only.
    static void SetDurableSync(bool durable);

private:
    bool FlushWrite();
    void DropRead();
    bool RawWrite(const uint8_t* data, size_t count, int64_t at);
    bool RawWriteAll(const uint8_t* data, size_t count, int64_t at);
    void NoteWriteFailure(int error);

    int m_fd = -1;
    std::string m_openedName;
    int64_t m_pos = 0; // logical position
    // Buffer: either bytes read ahead from m_bufStart, or pending writes
    // starting at m_bufStart.
    std::vector<uint8_t> m_buf;
    int64_t m_bufStart = 0;
    size_t m_bufLen = 0;
    bool m_bufDirty = false;
    bool m_writeFailed = false;
    int m_writeErrno = 0;
    int64_t m_length = -1; // -1: not known
};
