/*
 * Judges main-frame navigations as they start and remembers which one was the engine's own. An
 * await call marks what is expected next, replacing any earlier mark; starting() uses the mark up,
 * and committed() records the current document.
 */
#include "webview_shell/main_frame_documents.hpp"

namespace wvs {

void MainFrameDocuments::awaitEnginesNavigation() { awaiting_ = Awaiting::EnginesNavigation; }

void MainFrameDocuments::awaitErrorPage() { awaiting_ = Awaiting::ErrorPage; }

MainFrameDocuments::Verdict MainFrameDocuments::starting(NavigationId id, bool allowed, bool ownOrigin,
                                                         bool givenAsText) {
    if (awaiting_ == Awaiting::ErrorPage && givenAsText) {
        awaiting_ = Awaiting::Nothing;
        return Verdict::Allow;
    }
    if (awaiting_ == Awaiting::EnginesNavigation) {
        // The mark is spent on this navigation even if it is refused below.
        awaiting_ = Awaiting::Nothing;
        engines_ = id;
    }
    if (!allowed) return Verdict::Refuse;
    if (engines_ == id && ownOrigin) return Verdict::LoadItself;
    return Verdict::Allow;
}

void MainFrameDocuments::committed(NavigationId id) { current_ = id; }

bool MainFrameDocuments::unservedDocumentCurrent() const { return current_ && current_ == engines_; }

}  // namespace wvs
