#include "webview_shell/main_frame_documents.hpp"

#include <utility>

namespace wvs {

void MainFrameDocuments::awaitEnginesNavigation() { awaitingEngines_ = true; }

void MainFrameDocuments::awaitErrorPage() { awaitingErrorPage_ = true; }

MainFrameDocuments::Verdict MainFrameDocuments::starting(NavigationId id, bool allowed, bool ownOrigin,
                                                         bool givenAsText) {
    if (awaitingErrorPage_ && givenAsText) {
        awaitingErrorPage_ = false;
        errorPage_ = id;
        return Verdict::Allow;
    }
    if (std::exchange(awaitingEngines_, false)) engines_ = id;
    if (!allowed) return Verdict::Refuse;
    if (engines_ == id && ownOrigin) return Verdict::LoadItself;
    return Verdict::Allow;
}

bool MainFrameDocuments::committed(NavigationId id) {
    const bool wasErrorPage = current_ && current_ == errorPage_;
    current_ = id;
    return wasErrorPage && current_ != errorPage_;
}

bool MainFrameDocuments::unservedDocumentCurrent() const { return current_ && current_ == engines_; }

}  // namespace wvs
