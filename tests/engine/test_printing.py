"""A page's print(): the page waits for the print dialog, as in browsers, and the program goes on
around it; a page cannot bring the dialog back again and again."""
import os
import re
import unittest

import harness

# The probe page's rows.
INVOICE, RECEIPT, LOOP, PLAIN, LATE = range(5)


def pdf_pages(path):
    """The page count of a finished PDF file, or None while it is being written."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if not data.rstrip().endswith(b"%%EOF"):
        return None
    return len(re.findall(rb"/Type\s*/Page\b", data))


class Printing(harness.EngineTestCase):
    def start(self):
        home, papers = harness.home_with_folder(self, "XDG_DOCUMENTS_DIR", "Papers")
        program, window, _ = self.start_probe(home, "print_probe.html", "print-ready")
        return program, window, papers

    def click(self, window, row):
        self.display.click_row(window, row, sync=False)

    def titles(self):
        return [title for _, title in self.display.toplevels()]

    def answer(self, dialog, key):
        """Escape cancels; Down and Return print to a file (GTK's "Print to File", the only printer here)."""
        x, y, width, height = self.display.geometry(dialog)
        keys = ["Escape"] if key == "cancel" else ["Down", "Return"]
        self.display.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "key", *keys)
        harness.wait_for(lambda: "Print" not in self.titles(), 30, "the print dialog gone")

    def returned(self, name):
        return [e for e in self.standin.seen if e["event"] == "result" and e["name"] == name]

    def test_what_is_printed_is_what_the_page_showed_at_its_call(self):
        program, window, papers = self.start()
        self.click(window, INVOICE)
        dialog = self.display.find_window("Print")
        self.display.screenshot("print-dialog-page.png")
        # The page waits for the answer: its print() has not returned.
        self.assertEqual(self.returned("invoice-returned"), [])
        self.answer(dialog, "print")
        self.result("invoice-returned")
        printed = harness.wait_for(lambda: [n for n in os.listdir(papers) if n.endswith(".pdf")], 60, "the printed file")
        # The three sheets the page showed at its call, not the one page it went back to.
        self.assertEqual(harness.wait_for(lambda: pdf_pages(os.path.join(papers, printed[0])), 60, "the whole file"), 3)
        self.close_normally(program, window)

    def test_a_window_that_prints_and_closes_closes_after_the_print(self):
        program, window, papers = self.start()
        self.click(window, RECEIPT)
        dialog = self.display.find_window("Print")
        # Its close() waits for the print dialog's answer: the receipt's window is there.
        self.assertEqual(len([t for t in self.titles() if t != "Print"]), 2)
        self.assertEqual(self.returned("receipt-closed"), [])
        self.answer(dialog, "print")
        self.result("receipt-closed")
        harness.wait_for(lambda: self.titles() == ["Norvalis"], 30, "only the window left")
        printed = [n for n in os.listdir(papers) if n.endswith(".pdf")]
        self.assertEqual(harness.wait_for(lambda: pdf_pages(os.path.join(papers, printed[0])), 60, "the whole file"), 1)
        self.close_normally(program, window)

    def test_print_again_after_a_cancel_is_ignored_for_a_while(self):
        program, window, _ = self.start()
        self.click(window, LOOP)
        self.answer(self.display.find_window("Print"), "cancel")
        # The page calls print() again 0.3 s after each return: within the pause after a cancel,
        # each call returns at once, and no dialog comes back.
        for calls in range(1, 5):
            with self.subTest(calls=calls):
                self.standin.expect(lambda e: e["event"] == "result" and e["name"] == "loop-returned"
                                    and e["data"]["calls"] == calls, 30, f"print() call {calls} returned")
                self.assertNotIn("Print", self.titles())
        self.close_normally(program, window)

    def test_the_program_goes_on_while_a_page_waits_for_its_print_dialog(self):
        program, window, _ = self.start()
        # A page's print() while Ctrl+P's dialog is open raises no second dialog, and returns.
        self.click(window, LATE)
        self.display.xdotool("key", "ctrl+p")
        self.display.find_window("Print")
        self.result("late-returned")
        self.assertEqual(self.titles().count("Print"), 1)
        self.answer(self.display.find_window("Print"), "cancel")

        # While a page waits for its dialog, a second start brings the window forward and ends...
        self.click(window, PLAIN)
        dialog = self.display.find_window("Print")
        self.display.cover(self)
        code, err = harness.Program(self.display, harness.fresh_home(self)).wait(15)
        self.assertEqual(code, 0, err)
        harness.wait_for(lambda: self.display.stacking()[-1] == dialog.id, 10, "the print dialog on top")
        self.assertIn(window.id, self.display.stacking()[-3:])
        # ... and a close request ends the program (the page's print() returns unprinted).
        self.close_normally(program, window)


if __name__ == "__main__":
    unittest.main()
