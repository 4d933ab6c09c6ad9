/*
 * Creates the target file and appends each block to it; Add fails without an open handle, so Open
 * must come first.
 */
#include "net/DownloadSink.h"

#include "net/DownloadResult.h"

int CFileSink::Open() {
    m_file.Reset(::CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr));
    return m_file ? DL_OK : DL_ERR_CREATE_FILE;
}

int CFileSink::Add(const void* data, DWORD size) {
    DWORD written = 0;
    if (!m_file || !::WriteFile(m_file.Get(), data, size, &written, nullptr) || written != size) return DL_ERR_WRITE;
    return DL_OK;
}
