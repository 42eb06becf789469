// A reading of TinyXML's grammar that keeps only the element depth. Wherever TinyXML would stop
// with an error the scan may stop too or read on (it only matters while TinyXML still parses),
// but wherever TinyXML reads on the scan must step over exactly the same characters: an entity or
// a UTF-8 sequence that swallows a "<" or a quote in TinyXML's reading must swallow it here too,
// or a text could close elements for the scan that stay open for TinyXML.
#include "modules/xml_nesting.h"

#include <cctype>
#include <cstring>

namespace {

// The character classes go through the same <cctype> calls as TinyXML's, so that both readings
// agree under any locale the game has set.
bool is_white_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\n' || c == '\r';
}

bool is_alpha(unsigned char c) {
    return c < 127 ? std::isalpha(c) != 0 : true;
}

bool is_name_start(char c) {
    return is_alpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_name_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alpha_num = byte < 127 ? std::isalnum(byte) != 0 : true;
    return alpha_num || c == '_' || c == '-' || c == '.' || c == ':';
}

bool starts_with(const char* p, const char* prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

bool starts_with_ignoring_case(const char* p, const char* prefix) {
    for (; *prefix != '\0'; ++p, ++prefix) {
        if (*p == '\0' || std::tolower(static_cast<unsigned char>(*p)) != *prefix) {
            return false;
        }
    }
    return true;
}

// The bytes that TinyXML takes as one character after a lead byte in a text it reads as UTF-8.
size_t utf8_sequence_length(unsigned char lead) {
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 2;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 4;
    }
    return 1;
}

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c) {
    if (is_decimal_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The characters of an attribute value as TinyXML delivers them, as far as the choice of encoding
// needs them: the first few, up to a zero byte, which ends the value as TinyXML's C string does.
class ValuePrefix {
public:
    void add(char c) {
        if (!ended_ && size_ < kKept) {
            if (c == '\0') {
                ended_ = true;
            } else {
                text_[size_++] = c;
            }
        }
    }
    void clear() {
        size_ = 0;
        ended_ = false;
        text_[0] = '\0';
    }
    // TinyXML compares the declared encoding as a prefix, ignoring case: "utf-8x" counts too.
    bool names_utf8() {
        text_[size_] = '\0';
        return size_ == 0 || starts_with_ignoring_case(text_, "utf-8") ||
               starts_with_ignoring_case(text_, "utf8");
    }

private:
    static constexpr size_t kKept = 5;
    char text_[kKept + 1] = {};
    size_t size_ = 0;
    bool ended_ = false;
};

class NestingScan {
public:
    NestingScan(const char* text, size_t limit) : p_(text), end_(text + std::strlen(text)), limit_(limit) {}

    size_t run() {
        if (*p_ == '\0') {
            return 0;
        }
        if (starts_with(p_, "\xef\xbb\xbf")) {
            utf8_ = true;
            encoding_known_ = true;
        }
        while (step()) {
        }
        return deepest_;
    }

private:
    // One node of the document or of the innermost open element; false where TinyXML stops.
    bool step() {
        skip_white_space();
        if (*p_ == '\0') {
            return false;
        }
        if (depth_ == 0) {
            // TinyXML ends the document, without an error, at anything that is not markup.
            return *p_ == '<' && read_markup(true);
        }
        if (*p_ != '<') {
            return read_text();
        }
        if (starts_with(p_, "</")) {
            // TinyXML checks the name against the open element and stops on any other; either way
            // the element is closed at the ">" for as long as TinyXML reads on.
            --depth_;
            return skip_past(p_ + 2, ">");
        }
        return read_markup(false);
    }

    // The markup at p_, as TinyXML identifies it; at the document's level "</" is unknown markup.
    bool read_markup(bool at_document_level) {
        if (starts_with_ignoring_case(p_, "<?xml")) {
            return read_declaration(at_document_level && !encoding_known_);
        }
        if (starts_with(p_, "<!--")) {
            return skip_past(p_ + 4, "-->");
        }
        if (starts_with(p_, "<![CDATA[")) {
            return skip_past(p_ + 9, "]]>");
        }
        if (is_name_start(p_[1])) {
            return read_start_tag();
        }
        return skip_past(p_ + 1, ">");
    }

    bool skip_past(const char* from, const char* terminator) {
        const char* found = std::strstr(from, terminator);
        if (found == nullptr) {
            return false;
        }
        p_ = found + std::strlen(terminator);
        return true;
    }

    // Outside quoted values, a start tag that TinyXML reads to its end holds nothing but names,
    // "=", white space and unquoted values, none of which contain a quote, "/" or ">".
    bool read_start_tag() {
        depth_ += 1;
        if (depth_ > deepest_) {
            deepest_ = depth_;
        }
        if (deepest_ > limit_) {
            return false;
        }
        for (++p_; *p_ != '\0';) {
            if (*p_ == '"' || *p_ == '\'') {
                if (!read_quoted_value(nullptr)) {
                    return false;
                }
            } else if (*p_ == '>') {
                ++p_;
                return true;
            } else if (*p_ == '/') {
                if (p_[1] != '>') {
                    return false;
                }
                p_ += 2;
                --depth_;
                return true;
            } else {
                ++p_;
            }
        }
        return false;
    }

    // Character data up to the next "<" that TinyXML does not take as part of a character.
    bool read_text() {
        while (*p_ != '\0' && *p_ != '<') {
            if (is_white_space(*p_)) {
                ++p_;
            } else if (!read_character(nullptr)) {
                return false;
            }
        }
        return *p_ != '\0';
    }

    // A value from its opening quote past its closing one; TinyXML stops when nothing follows.
    bool read_quoted_value(ValuePrefix* value) {
        const char quote = *p_++;
        while (*p_ != '\0' && *p_ != quote) {
            if (!read_character(value)) {
                return false;
            }
        }
        if (*p_ == '\0') {
            return false;
        }
        ++p_;
        return *p_ != '\0';
    }

    // One character as TinyXML's GetChar takes it: a whole UTF-8 sequence, an entity, or a byte.
    bool read_character(ValuePrefix* value) {
        const size_t length = utf8_ ? utf8_sequence_length(static_cast<unsigned char>(*p_)) : 1;
        if (length > 1) {
            // TinyXML would step past the text's end here; it is handed a text with zero bytes
            // enough behind it that it stops on one, as the scan does.
            if (static_cast<size_t>(end_ - p_) < length) {
                return false;
            }
            p_ += length;
            return true;
        }
        if (*p_ == '&') {
            return read_entity(value);
        }
        if (value != nullptr) {
            value->add(*p_);
        }
        ++p_;
        return true;
    }

    // A numeric reference runs to the next ";" however far that is, and fails unless only digits
    // stand between it and the last "x" (hexadecimal) or "#" (decimal) before it. The five named
    // entities and an unknown "&" step over characters that mean nothing to the scan, so only
    // their delivered characters are followed, for the encoding's name.
    bool read_entity(ValuePrefix* value) {
        if (p_[1] == '#' && p_[2] != '\0') {
            const bool hexadecimal = p_[2] == 'x';
            if (hexadecimal && p_[3] == '\0') {
                return false;
            }
            const char* semicolon = std::strchr(p_ + (hexadecimal ? 3 : 2), ';');
            if (semicolon == nullptr) {
                return false;
            }
            unsigned code = 0;
            unsigned scale = 1;
            for (const char* q = semicolon - 1; *q != (hexadecimal ? 'x' : '#'); --q) {
                const int digit = hexadecimal ? hex_digit_value(*q) : (is_decimal_digit(*q) ? *q - '0' : -1);
                if (digit < 0) {
                    return false;
                }
                code += scale * static_cast<unsigned>(digit);
                scale *= hexadecimal ? 16 : 10;
            }
            if (value != nullptr) {
                value->add(static_cast<char>(code));
            }
            p_ = semicolon + 1;
            return true;
        }
        static constexpr struct {
            const char* text;
            char character;
        } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& named : kNamed) {
            if (starts_with(p_, named.text)) {
                if (value != nullptr) {
                    value->add(named.character);
                }
                p_ += std::strlen(named.text);
                return true;
            }
        }
        ++p_;
        return true;
    }

    // TinyXML reads a declaration's version, encoding and standalone as attributes, so their
    // quoted values may hold a ">"; anything else in it runs to white space or a ">". The first
    // declaration at the document's level chooses the encoding of what follows it.
    bool read_declaration(bool chooses_encoding) {
        ValuePrefix encoding;
        p_ += 5;
        while (*p_ != '\0') {
            if (*p_ == '>') {
                ++p_;
                if (chooses_encoding) {
                    utf8_ = encoding.names_utf8();
                    encoding_known_ = true;
                }
                return true;
            }
            skip_white_space();
            if (*p_ == '\0') {
                return false;
            }
            if (starts_with_ignoring_case(p_, "encoding")) {
                encoding.clear();
                if (!read_attribute(&encoding)) {
                    return false;
                }
            } else if (starts_with_ignoring_case(p_, "version") || starts_with_ignoring_case(p_, "standalone")) {
                if (!read_attribute(nullptr)) {
                    return false;
                }
            } else {
                while (*p_ != '\0' && *p_ != '>' && !is_white_space(*p_)) {
                    ++p_;
                }
            }
        }
        return false;
    }

    // name = value, the value quoted or running to white space, "/" or ">".
    bool read_attribute(ValuePrefix* value) {
        if (!is_name_start(*p_)) {
            return false;
        }
        while (is_name_char(*p_)) {
            ++p_;
        }
        skip_white_space();
        if (*p_ != '=') {
            return false;
        }
        ++p_;
        skip_white_space();
        if (*p_ == '"' || *p_ == '\'') {
            return read_quoted_value(value);
        }
        for (; *p_ != '\0' && !is_white_space(*p_) && *p_ != '/' && *p_ != '>'; ++p_) {
            if (*p_ == '"' || *p_ == '\'') {
                return false;
            }
            if (value != nullptr) {
                value->add(*p_);
            }
        }
        return true;
    }

    // Read as UTF-8, TinyXML also skips the byte-order mark and two non-characters as blanks.
    void skip_white_space() {
        for (;;) {
            if (utf8_ && (starts_with(p_, "\xef\xbb\xbf") || starts_with(p_, "\xef\xbf\xbe") ||
                          starts_with(p_, "\xef\xbf\xbf"))) {
                p_ += 3;
            } else if (is_white_space(*p_)) {
                ++p_;
            } else {
                return;
            }
        }
    }

    const char* p_;
    const char* const end_;
    const size_t limit_;
    bool utf8_ = false;
    bool encoding_known_ = false;
    size_t depth_ = 0;
    size_t deepest_ = 0;
};

}  // namespace

size_t xml_nesting_depth(const char* text, size_t limit) noexcept {
    return NestingScan(text, limit).run();
}
