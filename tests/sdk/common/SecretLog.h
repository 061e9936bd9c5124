#pragma once
// The SDK's log written to a file of the test program's own at every level,
// and a scan of that file for secrets: their bytes as they are, and their
// hexadecimal forms (upper and lower case, with and without blanks between
// the bytes). The file output writes one byte per character.

#include "LogHandler.h"
#include "LogOutputFile.h"
#include "TestSupport.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qh::test {

class SecretLog {
public:
    typedef std::vector<unsigned char> Bytes;

    // Registers the file output once for the whole program (the logger keeps
    // the devices it was given).
    static SecretLog& instance() {
        static SecretLog* log = new SecretLog;
        return *log;
    }

    // Everything the log file holds so far.
    Bytes contents() const {
        const std::string path = m_output->currentPath();
        std::ifstream in(path.c_str(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t size() const { return contents().size(); }

    // The forms in which a secret could show in the log.
    static std::vector<Bytes> forms(const Bytes& secret) {
        std::vector<Bytes> out = {secret};
        for (const char* digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
            for (const char* gap : {"", " "}) {
                std::string hex;
                for (size_t i = 0; i < secret.size(); ++i) {
                    if (i != 0) hex += gap;
                    hex += digits[secret[i] >> 4];
                    hex += digits[secret[i] & 15];
                }
                out.push_back(Bytes(hex.begin(), hex.end()));
            }
        }
        return out;
    }
    // A text's characters as the file writes them (one byte each).
    static Bytes textBytes(const std::wstring& text) {
        Bytes out;
        for (wchar_t c : text) out.push_back(c <= 0xFF ? static_cast<unsigned char>(c) : '?');
        return out;
    }

    // True when the log holds the secret in any of its forms.
    bool holds(const Bytes& secret) const {
        const Bytes log = contents();
        for (const Bytes& form : forms(secret))
            if (!form.empty() && std::search(log.begin(), log.end(), form.begin(), form.end()) != log.end())
                return true;
        return false;
    }

private:
    SecretLog() : m_output(new vorn::CLogOutputFile) {
        const std::wstring folder = makeTempFolder(L"qh-secret-log");
        m_output->setDirectory(std::string(folder.begin(), folder.end()).c_str());
        m_output->setRotation(false);
        vorn::getLogHandler()->addOutput("QH_TEST_SECRET_LOG", m_output, vorn::LEVEL_ALL);
    }

    vorn::CLogOutputFile* m_output;  // kept by the logger for the whole program
};

}  // namespace qh::test
