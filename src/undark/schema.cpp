// The CREATE TABLE parser: tokens (words, quoted names, strings, numbers, punctuation;
// comments skipped), then the column list, each column's type words and constraints read
// as SQLite reads them, parenthesised groups (CHECK, DEFAULT, REFERENCES, generated
// expressions) skipped whole. Iterative, with every count bounded.
#include "undark/schema.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "undark/shape.h"

namespace undark {

namespace {

enum class Tok { Word, Quoted, String, Number, Punct, End };

struct Token {
    Tok kind = Tok::End;
    // Keywords are matched against the upper-cased copy, and names are compared through the
    // unquoted text, so either form of a token is at hand without converting it again.
    std::string text;  // words upper-cased in `upper`, names unquoted in `text`
    std::string upper;
};

// Upper-cases byte by byte through std::toupper on unsigned char, so bytes of 0x80 and above pass
// to it without a negative value.
std::string upperOf(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Splits the text into tokens; false with `error` on an unterminated quote or comment.
bool tokenize(std::string_view s, std::vector<Token>& out, std::string& error) {
    std::size_t i = 0;
    // Bytes of 0x80 and above count as word characters, so a name in UTF-8 stays a single Word
    // token.
    const auto isWord = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) {
                error = "unterminated comment";
                return false;
            }
            i = end + 2;
        } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
            // A bracket closes with "]"; the other three quote characters close with themselves.
            const char close = c == '[' ? ']' : c;
            std::string text;
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j >= s.size()) {
                    error = "unterminated quote at offset " + std::to_string(i);
                    return false;
                }
                if (s[j] == close) {
                    // A doubled closing quote stands for one quote character, e.g. 'it''s' yields
                    // it's; brackets have no such escape, so "[a]]" ends at the first "]".
                    if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {  // doubled quote
                        text += close;
                        ++j;
                        continue;
                    }
                    break;
                }
                text += s[j];
            }
            // Single quotes yield a String and the others a Quoted name; both keep an upper-cased
            // copy so names compare without regard to case.
            out.push_back({c == '\'' ? Tok::String : Tok::Quoted, text, upperOf(text)});
            i = j + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            // A number runs over word characters and dots, so 3.14, 1e5 and 0x1F are each one
            // token; a sign before it is a separate Punct.
            std::size_t j = i;
            while (j < s.size() && (isWord(s[j]) || s[j] == '.')) ++j;
            // Numbers get an empty upper-cased copy, so word() never matches one.
            out.push_back({Tok::Number, std::string(s.substr(i, j - i)), ""});
            i = j;
        } else if (isWord(c)) {
            std::size_t j = i;
            while (j < s.size() && isWord(s[j])) ++j;
            const std::string w(s.substr(i, j - i));
            out.push_back({Tok::Word, w, upperOf(w)});
            i = j;
        } else {
            // Every other character is a one-character Punct, e.g. "(", ",", ";" or "-".
            out.push_back({Tok::Punct, std::string(1, c), std::string(1, c)});
            ++i;
        }
    }
    // The closing End token is the sentinel that peek() and next() fall back on, so the parser
    // never reads past the vector.
    out.push_back({});
    return true;
}

// Single-quoted strings are accepted wherever a name is expected, as names.
bool isName(const Token& t) { return t.kind == Tok::Word || t.kind == Tok::Quoted || t.kind == Tok::String; }

// Words that end a column's type and begin a constraint.
bool constraintWord(const Token& t) {
    if (t.kind != Tok::Word) return false;
    // A column's type words stop at the first of these, so in "x INTEGER NOT NULL" the type is
    // INTEGER.
    static const char* const kWords[] = {"CONSTRAINT", "PRIMARY", "NOT",       "NULL",      "UNIQUE", "CHECK",
                                         "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return t.upper == w; });
}

// Words that begin a table constraint where a column would begin.
bool tableConstraintWord(const Token& t) {
    // A list item that starts with one of these is read as a table constraint, not as a column;
    // FOREIGN appears only here, since it never follows a column's type.
    return t.kind == Tok::Word &&
           (t.upper == "CONSTRAINT" || t.upper == "PRIMARY" || t.upper == "UNIQUE" || t.upper == "CHECK" ||
            t.upper == "FOREIGN");
}

// Recursive descent over the token vector with one cursor, i_; each helper consumes what it
// recognises and leaves the cursor on the first token it does not take.
class Parser {
public:
    explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

    bool parse(TableSchema& table, std::string& error) {
        if (!word("CREATE")) return fail(error, "not a CREATE TABLE statement");
        if (!word("TEMP")) word("TEMPORARY");
        if (peek().kind == Tok::Word && peek().upper == "VIRTUAL")
            return fail(error, "a virtual table keeps no rows in its own pages");
        if (!word("TABLE")) return fail(error, "not a CREATE TABLE statement");
        // IF is accepted only as IF NOT EXISTS; the words are consumed and otherwise ignored.
        if (word("IF") && !(word("NOT") && word("EXISTS"))) return fail(error, "IF without NOT EXISTS");
        if (!isName(peek())) return fail(error, "no table name");
        table.name = next().text;
        // For a schema-qualified name only the part after the dot is kept, e.g. main.t gives t.
        if (punct(".")) {
            if (!isName(peek())) return fail(error, "no table name after the schema name");
            table.name = next().text;
        }
        if (word("AS")) return fail(error, "CREATE TABLE ... AS SELECT declares no columns");
        if (!punct("(")) return fail(error, "no column list after the table name");
        // Holds the first name of each item of a PRIMARY KEY table constraint, across every such
        // constraint.
        std::vector<std::string> primaryKey;  // a table constraint's key columns
        for (;;) {
            if (tableConstraintWord(peek())) {
                if (!tableConstraint(primaryKey, error)) return false;
            } else {
                if (!isName(peek())) return fail(error, "a column name expected, found \"" + peek().text + "\"");
                // The limit is checked before the column is read, so a table that stays within
                // kMaxColumns always passes.
                if (table.columns.size() >= static_cast<std::size_t>(kMaxColumns))
                    return fail(error, "the table declares more than " + std::to_string(kMaxColumns) +
                                           " columns, the most SQLite allows");
                TableColumn col;
                col.name = next().text;
                if (!column(col, error)) return false;
                table.columns.push_back(std::move(col));
            }
            if (punct(",")) continue;
            if (punct(")")) break;
            return fail(error, "\",\" or \")\" expected, found \"" + peek().text + "\"");
        }
        // table options
        for (;;) {
            // WITHOUT must be followed by ROWID, and even then the table is refused.
            if (word("WITHOUT")) {
                if (!word("ROWID")) return fail(error, "WITHOUT without ROWID");
                return fail(error, "a WITHOUT ROWID table keeps its rows in index pages; it is not carved");
            }
            // Options may be separated by commas, e.g. ") STRICT, STRICT"; any other token ends
            // the loop.
            if (word("STRICT")) {
                table.strict = true;
            } else if (!punct(",")) {
                break;
            }
        }
        // One optional semicolon, then only the End token may remain.
        punct(";");
        if (peek().kind != Tok::End) return fail(error, "text after the statement: \"" + peek().text + "\"");
        if (table.columns.empty()) return fail(error, "the table declares no columns");
        // A table-level key of exactly one column makes that column a rowid alias when its
        // declared type is exactly INTEGER, compared without regard to case; PRIMARY KEY (a, b)
        // marks nothing.
        if (primaryKey.size() == 1)
            for (auto& c : table.columns)
                if (upperOf(c.name) == upperOf(primaryKey[0]) && upperOf(c.type) == "INTEGER") c.rowidAlias = true;
        // In a STRICT table the affinity comes from the exact type name and replaces the one
        // affinityOf gave in column(): INT or INTEGER, REAL, TEXT, and everything else (ANY, for
        // one) Blob.
        if (table.strict)
            for (auto& c : table.columns) {
                const std::string t = upperOf(c.type);
                c.affinity = t == "INT" || t == "INTEGER" ? Affinity::Integer
                             : t == "REAL"                ? Affinity::Real
                             : t == "TEXT"                ? Affinity::Text
                                                          : Affinity::Blob;
            }
        return true;
    }

private:
    // Both accessors clamp to the last token, the End sentinel, so reading at or past the end is
    // always in bounds even though next() keeps advancing i_.
    const Token& peek() const { return t_[std::min(i_, t_.size() - 1)]; }
    const Token& next() { return t_[std::min(i_++, t_.size() - 1)]; }
    // Matches only Word tokens, by the upper-cased copy: "create" matches CREATE, but a quoted
    // "CREATE" does not.
    bool word(const char* w) {
        if (peek().kind == Tok::Word && peek().upper == w) {
            ++i_;
            return true;
        }
        return false;
    }
    bool punct(const char* p) {
        if (peek().kind == Tok::Punct && peek().text == p) {
            ++i_;
            return true;
        }
        return false;
    }
    // Sets the message and returns false, so callers can write "return fail(...)".
    static bool fail(std::string& error, std::string why) {
        error = std::move(why);
        return false;
    }
    // Skips a parenthesised group (the opening parenthesis is next).
    bool group(std::string& error) {
        // Depth counts nesting, e.g. "(a,(b))" goes 1, 2, 1, 0 and stops after the last ")"; if
        // the first token is not "(", one token is consumed and the loop ends at depth 0.
        std::size_t depth = 0;
        do {
            if (peek().kind == Tok::End) return fail(error, "unbalanced parentheses");
            if (punct("(")) {
                ++depth;
            } else if (punct(")")) {
                --depth;
            } else {
                ++i_;
            }
        } while (depth > 0);
        return true;
    }
    // Skips tokens (groups whole) up to the next constraint word, "," or ")".
    bool skipClause(std::string& error) {
        // Stops before a constraint word, so the column loop in column() handles the next
        // constraint itself.
        while (peek().kind != Tok::End && !constraintWord(peek()) && !(peek().kind == Tok::Punct && (peek().text == "," || peek().text == ")"))) {
            if (peek().kind == Tok::Punct && peek().text == "(") {
                if (!group(error)) return false;
            } else {
                ++i_;
            }
        }
        return true;
    }

    bool column(TableColumn& col, std::string& error) {
        // type: words up to a constraint, then an optional (size) or (size, size)
        while (peek().kind == Tok::Word && !constraintWord(peek())) col.type += (col.type.empty() ? "" : " ") + next().text;
        // A size group is skipped only after at least one type word, so VARCHAR(10) leaves the
        // type VARCHAR.
        if (!col.type.empty() && peek().kind == Tok::Punct && peek().text == "(" && !group(error)) return false;
        col.affinity = affinityOf(col.type);
        bool primary = false, desc = false;
        // The terminating "," or ")" is left unconsumed for parse() to read.
        while (!(peek().kind == Tok::Punct && (peek().text == "," || peek().text == ")"))) {
            if (peek().kind == Tok::End) return fail(error, "the column list of the table is not closed");
            if (word("CONSTRAINT")) {
                if (!isName(peek())) return fail(error, "no constraint name");
                ++i_;
            } else if (word("PRIMARY")) {
                if (!word("KEY")) return fail(error, "PRIMARY without KEY");
                primary = true;
                // DESC is remembered because INTEGER PRIMARY KEY DESC is not made a rowid alias
                // below.
                if (word("DESC")) desc = true;
                else word("ASC");
                if (!skipClause(error)) return false;  // ON CONFLICT ..., AUTOINCREMENT
            } else if (word("NOT")) {
                if (!word("NULL")) return fail(error, "NOT without NULL in column " + col.name);
                col.notNull = true;
                if (!skipClause(error)) return false;
            } else if (word("GENERATED")) {
                if (!word("ALWAYS") || !word("AS")) return fail(error, "GENERATED without ALWAYS AS");
                if (!generated(col, error)) return false;
            } else if (word("AS")) {
                if (!generated(col, error)) return false;
            } else if (word("DEFAULT")) {
                // DEFAULT takes a parenthesised expression, or an optional sign and one token,
                // e.g. "-1" consumes "-" and "1".
                if (peek().kind == Tok::Punct && peek().text == "(") {
                    if (!group(error)) return false;
                } else {
                    if (peek().kind == Tok::Punct && (peek().text == "-" || peek().text == "+")) ++i_;
                    if (peek().kind == Tok::End) return fail(error, "DEFAULT without a value");
                    ++i_;
                }
            } else if (word("NULL") || word("UNIQUE") || word("CHECK") || word("COLLATE") || word("REFERENCES")) {
                // t_[i_ - 1] is the word the chain above just consumed; only COLLATE takes a name
                // of its own.
                if (t_[i_ - 1].upper == "COLLATE") {
                    if (!isName(peek())) return fail(error, "COLLATE without a name");
                    ++i_;
                }
                if (!skipClause(error)) return false;
            } else {
                return fail(error, "unexpected \"" + peek().text + "\" in column " + col.name);
            }
        }
        // Only a column-level PRIMARY KEY that is not DESC, on a type that is exactly INTEGER (in
        // any case), is a rowid alias; "INT PRIMARY KEY" is not.
        col.rowidAlias = primary && !desc && upperOf(col.type) == "INTEGER";
        return true;
    }

    // Reads the expression group, then an optional STORED or VIRTUAL; only STORED sets the flag.
    bool generated(TableColumn& col, std::string& error) {
        if (!(peek().kind == Tok::Punct && peek().text == "(")) return fail(error, "AS without an expression");
        if (!group(error)) return false;
        col.stored = word("STORED");
        if (!col.stored) word("VIRTUAL");
        return true;
    }

    bool tableConstraint(std::vector<std::string>& primaryKey, std::string& error) {
        if (word("CONSTRAINT")) {
            if (!isName(peek())) return fail(error, "no constraint name");
            ++i_;
        }
        if (word("PRIMARY")) {
            if (!word("KEY") || !punct("(")) return fail(error, "PRIMARY KEY without its columns");
            // Depth starts at 1 because the opening parenthesis has already been consumed.
            std::size_t depth = 1;
            bool first = true;
            while (depth > 0) {
                if (peek().kind == Tok::End) return fail(error, "unbalanced parentheses");
                if (punct("(")) {
                    ++depth;
                } else if (punct(")")) {
                    --depth;
                } else if (depth == 1 && punct(",")) {
                    first = true;
                } else {
                    // Only the first name of each comma-separated item at depth 1 is kept, so "a
                    // COLLATE nocase DESC" contributes a, and names inside nested parentheses are
                    // skipped.
                    if (depth == 1 && first && isName(peek())) primaryKey.push_back(peek().text);
                    first = false;
                    ++i_;
                }
            }
        }
        // the rest (UNIQUE (...), CHECK (...), FOREIGN KEY (...) REFERENCES ..., ON CONFLICT)
        while (!(peek().kind == Tok::Punct && (peek().text == "," || peek().text == ")"))) {
            if (peek().kind == Tok::End) return fail(error, "the column list of the table is not closed");
            if (peek().kind == Tok::Punct && peek().text == "(") {
                if (!group(error)) return false;
            } else {
                ++i_;
            }
        }
        return true;
    }

    std::vector<Token> t_;
    std::size_t i_ = 0;
};

}  // namespace

// Checked in order, with the first match deciding: "FLOATING POINT" contains INT and so is
// Integer, an empty type or one containing BLOB is Blob, and "DECIMAL" matches nothing and is
// Numeric.
Affinity affinityOf(std::string_view declaredType) {
    const std::string t = upperOf(declaredType);
    if (t.find("INT") != std::string::npos) return Affinity::Integer;
    if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos || t.find("TEXT") != std::string::npos)
        return Affinity::Text;
    if (t.empty() || t.find("BLOB") != std::string::npos) return Affinity::Blob;
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos || t.find("DOUB") != std::string::npos)
        return Affinity::Real;
    return Affinity::Numeric;
}

// Resets the table, refuses text longer than kMaxSchemaText, then tokenizes and parses.
bool parseCreateTable(std::string_view sql, TableSchema& table, std::string& error) {
    table = TableSchema{};
    if (sql.size() > kMaxSchemaText) {
        error = "the schema text is longer than " + std::to_string(kMaxSchemaText) + " bytes";
        return false;
    }
    std::vector<Token> tokens;
    if (!tokenize(sql, tokens, error)) return false;
    Parser parser(std::move(tokens));
    if (!parser.parse(table, error)) {
        // On failure the table is reset again, so the caller never receives a partly filled
        // schema.
        table = TableSchema{};
        return false;
    }
    return true;
}

}  // namespace undark
