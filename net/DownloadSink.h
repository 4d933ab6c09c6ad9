// Where the body of a reply goes as a download receives it, block by block, so that
// the transfer itself does not care whether it ends in a file or elsewhere.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "win/Handles.h"

class IDownloadSink {
public:
    virtual ~IDownloadSink() = default;
    // Before the first block, once the reply's length is known and allowed: DL_OK, or
    // the result that ends the attempt.
    virtual int Open() = 0;
    // The next block of the body: DL_OK, or the result that ends the attempt.
    virtual int Add(const void* data, DWORD size) = 0;
};

// Writes the body to a file, created anew over whatever had that name. What it wrote
// stays when the attempt fails; the request's end decides whether the file goes.
class CFileSink : public IDownloadSink {
public:
    explicit CFileSink(std::wstring path) : m_path(std::move(path)) {}
    CFileSink(const CFileSink&) = delete;
    CFileSink& operator=(const CFileSink&) = delete;

    int Open() override;  // DL_ERR_CREATE_FILE when it cannot be created
    int Add(const void* data, DWORD size) override;  // DL_ERR_WRITE when not all is written

private:
    const std::wstring m_path;
    win::KernelHandle m_file;
};
