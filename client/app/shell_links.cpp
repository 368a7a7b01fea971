// The shell's deep links: the click on a ping opens its task or its event;
// any other elvane: link is the return from a browser sign-in.
//
// A task link switches to Tasks and marks the task there once the store can
// tell whether it exists (on a cold start, after the first sync); an event
// link asks the server for the event and opens the agenda with its panel. An
// id the server does not know, or a task already done, is said in the status
// line; the notice goes with the next navigation.
#include "client/app/shell.h"

#include "client/app/item_link.h"
#include "client/core/records.h"

namespace elvane::app {

void Shell::openLink(const std::string& link) {
  std::optional<ItemLink> item = itemLinkIn(link);
  if (!item) return handleReturnedLink(link);
  linkOpened_ = true;
  overlays_.close();
  linkNotice_.reset();
  linkedTask_.reset();
  linkedTaskPending_ = false;
  if (item->kind == ItemLink::Kind::Event) {
    showEvent(item->id, [this](const ApiResponse& r) {
      linkNotice_ = r.status == 404   ? "No event for this link: it may have been deleted."
                    : r.status == 0   ? "Couldn't open the event of this link: no answer from the server."
                                      : "Couldn't open the event of this link (" + std::to_string(r.status) + ").";
      changed();
    });
    changed();
    return;
  }
  linkedTask_ = item->id;
  linkedTaskPending_ = true;
  navigate(View::Tasks);
  showLinkedTask();
  changed();
}

void Shell::showLinkedTask() {
  if (!linkedTaskPending_) return;
  RecordValue task = store_.getState().entities->task.find(*linkedTask_);
  if (!task && !firstLiveHandled_) return;  // the first sync has not told yet
  if (!task) {
    linkedTaskPending_ = false;
    linkedTask_.reset();
    linkNotice_ = "No task for this link: it may have been deleted.";
    return;
  }
  navigate(View::Tasks);  // still pending: the mark stays
  linkedTaskPending_ = false;
  if (textOr(*task, "status") == "open") return;
  linkedTask_.reset();
  linkNotice_ = "The task of this link is done already.";
}

}  // namespace elvane::app
