#pragma once

#include <cstdint>
#include <optional>

namespace wvs {

// The documents of a web view's main frame, as an engine reports them: each navigation has an id
// that its redirects share (the engine asks again for every hop), and its document becomes the
// current one only when it commits; a navigation that is refused, cancelled or turns into a
// download leaves the current document where it was. The program's guards of a main frame:
// - A new window's first navigation is the engine's own, and the engine serves nothing of it
//   through the program, redirects included: no document of the program's own origin may load
//   in it (the program loads such an address itself, in a navigation it serves), and while its
//   document is current no frame of that origin can be served either.
// - The program's own error page is a document given as text, which the rule refuses a page: the
//   one the program asked for is let through.
class MainFrameDocuments {
public:
    using NavigationId = std::uint64_t;
    enum class Verdict {
        Allow,
        Refuse,
        // Refused, and the program loads the address itself, where its handlers serve it.
        LoadItself,
    };

    // The web view was handed to the engine as a new window: its next navigation is the engine's.
    void awaitEnginesNavigation();
    // The program asked for its error page: the next document given as text is it.
    void awaitErrorPage();

    // A navigation of the main frame starts, or is redirected: `allowed` is the navigation rule's
    // answer for the address, `ownOrigin` whether the address is of the program's own origin and
    // `givenAsText` whether it is the engine's address for a document given as text.
    Verdict starting(NavigationId id, bool allowed, bool ownOrigin, bool givenAsText);
    // The navigation's document is now the current one.
    void committed(NavigationId id);

    // Whether the current document is a new window's first, which the engine serves itself.
    bool unservedDocumentCurrent() const;
    // Whether any document has committed yet.
    bool hasDocument() const { return current_.has_value(); }

private:
    // What the next navigation is expected to be, as the program last said.
    enum class Awaiting { Nothing, EnginesNavigation, ErrorPage };
    Awaiting awaiting_ = Awaiting::Nothing;
    std::optional<NavigationId> engines_, current_;
};

}  // namespace wvs
