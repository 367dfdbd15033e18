#include "webview_shell/main_frame_documents.hpp"

#include <utility>

namespace wvs {

void MainFrameDocuments::awaitEnginesNavigation() { awaitingEngines_ = true; }

void MainFrameDocuments::awaitErrorPage() { awaitingErrorPage_ = true; }

MainFrameDocuments::Verdict MainFrameDocuments::starting(NavigationId id, bool allowed, bool ownOrigin,
                                                         bool givenAsText) {
    if (awaitingErrorPage_ && givenAsText) {
        awaitingErrorPage_ = false;
        return Verdict::Allow;
    }
    if (std::exchange(awaitingEngines_, false)) engines_ = id;
    if (!allowed) return Verdict::Refuse;
    if (engines_ == id && ownOrigin) return Verdict::LoadItself;
    return Verdict::Allow;
}

void MainFrameDocuments::committed(NavigationId id) { current_ = id; }

bool MainFrameDocuments::unservedDocumentCurrent() const { return current_ && current_ == engines_; }

}  // namespace wvs
