#pragma once
// A standard file stream opened by a wide path: the C runtime's wide open
// with a mode text derived from the open mode, and a stdio stream buffer over
// the FILE*. Instantiated for std::ifstream, std::fstream and std::wofstream.
// A wide stream writes one byte per character (0-255) in the "C" locale.

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <fstream>
#include <ios>
#include <memory>
#include <string>

namespace vorn {

// The mode text of an open mode, "" for a combination that opens nothing.
std::wstring fstreamModeText(std::ios_base::openmode mode);

template <class Stream>
class fstream_unicode_support : public Stream {
public:
    typedef typename Stream::char_type char_type;
    typedef typename Stream::traits_type traits_type;

    // Opens the file at once; a stream without a file is not good.
    fstream_unicode_support(const wchar_t* path, std::ios_base::openmode mode) : Stream(), m_file(nullptr) {
        open(path, mode);
    }
    ~fstream_unicode_support() override { close(); }
    fstream_unicode_support(const fstream_unicode_support&) = delete;
    fstream_unicode_support& operator=(const fstream_unicode_support&) = delete;

    bool is_open() const { return m_file != nullptr; }

    void close() {
        if (m_buffer) m_buffer->pubsync();
        m_buffer.reset();
        if (m_file != nullptr) std::fclose(m_file);
        m_file = nullptr;
        std::basic_ios<char_type, traits_type>::rdbuf(nullptr);
    }

private:
    void open(const wchar_t* path, std::ios_base::openmode mode) {
        std::basic_ios<char_type, traits_type>::rdbuf(nullptr);
        const std::wstring text = fstreamModeText(mode);
        if (path == nullptr || text.empty()) return;
        m_file = _wfopen(path, text.c_str());
        if (m_file == nullptr) return;
        if ((mode & std::ios_base::ate) && std::fseek(m_file, 0, SEEK_END) != 0) {
            std::fclose(m_file);
            m_file = nullptr;
            return;
        }
        m_buffer.reset(new __gnu_cxx::stdio_filebuf<char_type, traits_type>(m_file, mode));
        std::basic_ios<char_type, traits_type>::rdbuf(m_buffer.get());
    }

    std::FILE* m_file;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char_type, traits_type> > m_buffer;
};

typedef fstream_unicode_support<std::ifstream> ifstream_unicode;
typedef fstream_unicode_support<std::fstream> fstream_unicode;
typedef fstream_unicode_support<std::wofstream> wofstream_unicode;

}  // namespace vorn
