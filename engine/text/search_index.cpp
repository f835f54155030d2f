/*
 * Maintains a full-text index per document, keyed by file hash, and answers phrase and ranking
 * queries from it. Indexing tokenizes each page and locates its tokens first, then merges records
 * and positions into the store within one operation. A phrase search takes candidate places from
 * the first token's positions and checks the remaining tokens against the stored page text;
 * ranking just counts positions. Offsets are UTF-16 units of the lower-cased text, so indexing and
 * searching must lower-case alike. A document has to be indexed before it is queried, otherwise
 * nothing is found.
 */
#include "text/search_index.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "text/tokenizer.h"
#include "text/unicode.h"

namespace kelvra::text {

namespace {

constexpr int kContext = 100;  // characters of context on each side of a match

icu::UnicodeString utf16(const std::string& utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The root locale keeps the result independent of the machine's language; under Turkish rules, for
// example, "I" would lower-case to a dotless i and stored offsets and tokens could stop matching.
icu::UnicodeString lowered(const std::string& utf8) {
    icu::UnicodeString u = utf16(utf8);
    u.toLower(icu::Locale::getRoot());
    return u;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void MemoryIndexStore::putPage(const PageIndexRecord& record) { pages_[{record.fileHash, record.pageNumber}] = record; }

// Returns a copy, so a changed record takes effect only once it is put back.
std::optional<PageIndexRecord> MemoryIndexStore::getPage(const std::string& fileHash, int pageNumber) {
    auto it = pages_.find({fileHash, pageNumber});
    if (it == pages_.end()) return std::nullopt;
    return it->second;
}

void MemoryIndexStore::putToken(const TokenRecord& record) { tokens_[{record.fileHash, record.token}] = record; }

std::optional<TokenRecord> MemoryIndexStore::getToken(const std::string& fileHash, const std::string& token) {
    auto it = tokens_.find({fileHash, token});
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

// Keys sort by hash, then page, so the lower bound is this document's first page if it has one.
// Otherwise it is another document's page or the end, hence the hash comparison.
bool MemoryIndexStore::hasPages(const std::string& fileHash) {
    auto it = pages_.lower_bound({fileHash, std::numeric_limits<int>::min()});
    return it != pages_.end() && it->first.first == fileHash;
}

namespace {

// A page's record and the positions of each of its tokens.
struct IndexedPage {
    PageIndexRecord record;
    std::map<std::string, std::vector<TokenPosition>> positions;
};

IndexedPage read_page(const std::string& fileHash, int pageNumber, const std::string& text, std::int64_t now) {
    IndexedPage page{PageIndexRecord{fileHash, pageNumber, tokenize(text), text, now}, {}};
    // Positions: each token found at or after the end of the one before, in the lower-cased text.
    const icu::UnicodeString lower = lowered(text);
    // Moving past each found token gives a repeated word its own place: for "to be to" with the
    // tokens to, be, to the ranges are 0-2, 3-5 and 6-8.
    int32_t cursor = 0;
    for (std::size_t i = 0; i < page.record.tokens.size(); ++i) {
        const icu::UnicodeString token = utf16(page.record.tokens[i]);
        const int32_t at = lower.indexOf(token, cursor);
        // A token that cannot be located gets no position but keeps its index, and the cursor
        // stays put so that later tokens are still found.
        if (at < 0) continue;
        page.positions[page.record.tokens[i]].push_back({pageNumber, static_cast<int>(i), at, at + token.length()});
        cursor = at + token.length();
    }
    return page;
}

// Writes the pages' records and, in one read and one write per token, their positions. Tokens a
// page held before and holds no more lose that page's positions too, so a re-indexed page never
// leaves positions that point into text it no longer has.
void write_pages(IndexStore& store, const std::string& fileHash, std::vector<IndexedPage>& pages) {
    std::set<int> numbers;
    // Positions are gathered by token across all the pages, so a word found on many pages costs
    // one record update instead of one per page.
    std::map<std::string, std::vector<TokenPosition>> fresh;
    for (auto& page : pages) {
        numbers.insert(page.record.pageNumber);
        for (auto& [token, positions] : page.positions) {
            auto& all = fresh[token];
            all.insert(all.end(), positions.begin(), positions.end());
        }
    }
    store.operation([&] {
        std::set<std::string> stale;  // tokens only the pages' old texts held
        // Asked before the first putPage, after which the document would have pages. For a new
        // document it is false and spares the reads of old pages and tokens.
        const bool existing = store.hasPages(fileHash);
        for (const auto& page : pages) {
            // The old record must be read before putPage replaces it. Tokens that are also in
            // `fresh` are skipped because their rewrite drops the old positions anyway.
            if (existing)
                if (auto old = store.getPage(fileHash, page.record.pageNumber))
                    for (const auto& token : old->tokens)
                        if (!fresh.count(token)) stale.insert(token);
            store.putPage(page.record);
        }
        // Removes the rewritten pages' positions, keeps those of other pages and appends the new
        // ones. If "cat" was on pages 1 and 2 and page 2 is indexed again without it, only page
        // 1's positions remain. A stale token may end up with an empty list, which searches treat
        // as no hits.
        auto rewrite = [&](const std::string& token, const std::vector<TokenPosition>* positions) {
            auto current = existing ? store.getToken(fileHash, token) : std::nullopt;
            if (!current && !positions) return;
            TokenRecord updated = current ? std::move(*current) : TokenRecord{fileHash, token, {}};
            std::erase_if(updated.positions, [&](const TokenPosition& p) { return numbers.count(p.pageNumber) > 0; });
            if (positions) updated.positions.insert(updated.positions.end(), positions->begin(), positions->end());
            store.putToken(updated);
        };
        for (const auto& token : stale) rewrite(token, nullptr);
        for (const auto& [token, positions] : fresh) rewrite(token, &positions);
    });
}

}  // namespace

void indexPage(IndexStore& store, const std::string& fileHash, int pageNumber, const std::string& text) {
    std::vector<IndexedPage> pages;
    pages.push_back(read_page(fileHash, pageNumber, text, now_ms()));
    write_pages(store, fileHash, pages);
}

void indexDocument(IndexStore& store, const std::string& fileHash,
                   const std::vector<std::pair<int, std::string>>& pages) {
    std::vector<IndexedPage> read;
    read.reserve(pages.size());
    // One time stamp for the whole batch, so its pages carry the same indexing time.
    const auto now = now_ms();
    for (const auto& [number, text] : pages) read.push_back(read_page(fileHash, number, text, now));
    write_pages(store, fileHash, read);
}

namespace {
void search_phrase(IndexStore& store, const std::string& fileHash, const std::vector<std::string>& q,
                   std::vector<PhraseMatch>& matches);
}  // namespace

std::vector<PhraseMatch> searchPhrase(IndexStore& store, const std::string& fileHash, const std::string& query) {
    std::vector<PhraseMatch> matches;
    const auto q = tokenize(query);
    // Also protects search_phrase, which reads `q[0]` unchecked.
    if (q.empty()) return matches;
    store.operation([&] { search_phrase(store, fileHash, q, matches); });
    // Stored positions need not be in page order: indexing page 1 again appends its positions
    // behind those of page 2.
    std::stable_sort(matches.begin(), matches.end(), [](const PhraseMatch& a, const PhraseMatch& b) {
        return a.pageNumber != b.pageNumber ? a.pageNumber < b.pageNumber : a.charStart < b.charStart;
    });
    return matches;
}

namespace {

bool is_separator(UChar32 c) { return is_white_space(static_cast<char32_t>(c)) || is_punctuation(static_cast<char32_t>(c)); }

// Where the tokens `q` follow each other in the lower-cased page text from `start` (the start of
// a token): the end of the last one; -1 when they do not. Tokens are runs between white space and
// punctuation, so reading on from a token gives the page's next tokens.
int32_t phrase_end(const icu::UnicodeString& lower, int32_t start, const std::vector<std::string>& q) {
    // Separators are skipped before each token, so a phrase matches across punctuation and line
    // breaks. In "hello, big world" from 0, the tokens hello, big, world are read at 0-5, 7-10 and
    // 11-16, and 16 is returned. Stepping by code point keeps surrogate pairs whole.
    const int32_t n = lower.length();
    int32_t i = start;
    std::string token;
    for (const auto& want : q) {
        while (i < n && is_separator(lower.char32At(i))) i = lower.moveIndex32(i, 1);
        const int32_t begin = i;
        while (i < n && !is_separator(lower.char32At(i))) i = lower.moveIndex32(i, 1);
        // toUTF8String appends, so the previous token has to be cleared first.
        token.clear();
        lower.tempSubString(begin, i - begin).toUTF8String(token);
        // An empty token means that the text ended before the phrase did. Whole tokens are
        // compared, so "big" does not match "bigger".
        if (begin == i || token != want) return -1;
    }
    return i;
}

void search_phrase(IndexStore& store, const std::string& fileHash, const std::vector<std::string>& q,
                   std::vector<PhraseMatch>& matches) {
    auto first = store.getToken(fileHash, q[0]);
    if (!first) return;

    struct Page {
        icu::UnicodeString text, lower;
    };
    // Each page is fetched and lower-cased once, however many candidates it holds. An empty entry
    // records that the page has no stored text, so it is not requested again.
    std::map<int, std::optional<Page>> pages;
    for (const auto& pos : first->positions) {
        auto it = pages.find(pos.pageNumber);
        if (it == pages.end()) {
            std::optional<Page> page;
            if (auto text = store.getPageText(fileHash, pos.pageNumber)) {
                icu::UnicodeString u = utf16(*text);
                icu::UnicodeString lower = u;
                lower.toLower(icu::Locale::getRoot());
                page = Page{std::move(u), std::move(lower)};
            }
            it = pages.emplace(pos.pageNumber, std::move(page)).first;
        }
        if (!it->second) continue;
        const Page& page = *it->second;
        // Keeps a position that does not fit the stored text from being used as an index into it.
        if (pos.charStart < 0 || pos.charStart > page.lower.length()) continue;
        const int32_t end = phrase_end(page.lower, pos.charStart, q);
        if (end < 0) continue;

        PhraseMatch m;
        m.pageNumber = pos.pageNumber;
        m.tokenIndex = pos.tokenIndex;
        m.charStart = pos.charStart;
        m.charEnd = end;
        // The context is cut from the text in its original case and clamped to the page: a match
        // at 40-45 on a page of 500 units gets the range 0-145.
        const int32_t from = std::max(0, m.charStart - kContext);
        const int32_t to = std::min(page.text.length(), m.charEnd + kContext);
        if (to > from) page.text.tempSubString(from, to - from).toUTF8String(m.context);
        m.matchedTokens = q;
        matches.push_back(std::move(m));
    }
}

}  // namespace

std::vector<RankedPage> rankPagesByTokens(IndexStore& store, const std::string& fileHash,
                                          const std::string& query, int limit) {
    const auto tokens = tokenize(query);
    std::vector<RankedPage> ranked;
    store.operation([&] {
        std::vector<int> order;  // pages in the order first counted
        std::map<int, int> scores;
        for (const auto& token : tokens) {
            auto record = store.getToken(fileHash, token);
            if (!record) continue;
            // A page's score is the number of positions the query's tokens have on it. The
            // post-increment yields 0 only at the first count, so each page enters `order` once.
            for (const auto& pos : record->positions)
                if (scores[pos.pageNumber]++ == 0) order.push_back(pos.pageNumber);
        }
        // Stability leaves equal scores in the order first counted: pages 3, 1 and 7 with scores
        // 2, 5 and 2 become 1, 3, 7.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[a] > scores[b]; });
        // Cut before the page texts are read, so only returned pages are loaded. A negative limit
        // counts as 0.
        if (order.size() > static_cast<std::size_t>(std::max(limit, 0))) order.resize(static_cast<std::size_t>(std::max(limit, 0)));
        for (int page : order) {
            auto record = store.getPage(fileHash, page);
            // A page without a record keeps its rank and score, with empty text.
            ranked.push_back({page, record ? record->text : std::string(), scores[page]});
        }
    });
    return ranked;
}

// True as soon as one page is stored; it does not show that every page of the document is.
bool isDocumentIndexed(IndexStore& store, const std::string& fileHash) {
    bool indexed = false;
    store.operation([&] { indexed = store.hasPages(fileHash); });
    return indexed;
}

void to_json(nlohmann::json& j, const PhraseMatch& m) {
    j = {{"pageNumber", m.pageNumber}, {"tokenIndex", m.tokenIndex}, {"charStart", m.charStart},
         {"charEnd", m.charEnd},       {"context", m.context},       {"matchedTokens", m.matchedTokens}};
}

void to_json(nlohmann::json& j, const RankedPage& p) {
    j = {{"pageNumber", p.pageNumber}, {"text", p.text}, {"score", p.score}};
}

void to_json(nlohmann::json& j, const TokenPosition& p) {
    j = {{"pageNumber", p.pageNumber}, {"tokenIndex", p.tokenIndex}, {"charStart", p.charStart}, {"charEnd", p.charEnd}};
}

// Missing keys read as 0, so an incomplete object still gives a position.
void from_json(const nlohmann::json& j, TokenPosition& p) {
    p.pageNumber = j.value("pageNumber", 0);
    p.tokenIndex = j.value("tokenIndex", 0);
    p.charStart = j.value("charStart", 0);
    p.charEnd = j.value("charEnd", 0);
}

}  // namespace kelvra::text
