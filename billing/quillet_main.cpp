// quillet: the billing generator. Started by the suite's other programs (or
// a script) with a run identifier; bills the run's matters unattended in a
// small status window, then tells the suite's windows it has finished.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/dbus_notices.h"
#include "platform/files.h"
#include "platform/message_service.h"
#include "platform/notices.h"
#include "platform/qt_message_box.h"
#include "platform/qt_printers.h"
#include "platform/scripted_messages.h"
#include "bill_matter.h"
#include "billing_run.h"
#include "ledger_files.h"
#include "quillet_window.h"
#include "run_params.h"
#include "skipped.h"
#include "records/abort.h"
#include "records/install_settings.h"
#include "records/record_files.h"
#include "startup.h"

namespace {

constexpr char kUsage[] =
    "Usage: quillet [--pre-bill] [RUN-ID [MODE-OR-MATTER [MATTER [INVOICE]]]]\n"
    "\n"
    "The billing generator: one billing run over the matters that the run\n"
    "parameters written by the caller select.\n"
    "\n"
    "  --pre-bill      the whole run on a copy of the data directory (the\n"
    "                  record manager's backup, removed afterwards), to review\n"
    "                  before billing: nothing of the office changes (no\n"
    "                  record, invoice number, ledger file or billing log line;\n"
    "                  the run-parameter file stays for the real run) and no\n"
    "                  completion notice is sent. Its report is headed\n"
    "                  \"BILLING GENERATOR - PRE-BILL\" and goes to the printer,\n"
    "                  or to the report file's name with \".prebill\" before\n"
    "                  its extension (billing.txt: billing.prebill.txt)\n"
    "  RUN-ID          billing date (YYMMDD, YY = year - 1980) and the\n"
    "                  run-parameter file's base name (8 characters), e.g.\n"
    "                  440630RDQUIL97; without it a file dialog asks\n"
    "  MODE-OR-MATTER  \"U\" puts every matter on hold; with MATTER it chooses\n"
    "                  the completion notice\n"
    "  INVOICE         an invoice number to use, which must not be in use\n"
    "\n"
    "Exit status: 0 when the run ended by itself (or was closed by the user),\n"
    "1 when start-up failed, 2 when a failure of another kind stopped it\n"
    "before the run, 3 when a failure ended the run.\n"
    "Environment: CV_NONINTERACTIVE=1 writes message boxes to CV_MESSAGE_LOG\n"
    "and answers them from CV_MESSAGE_ANSWERS; without a display the window\n"
    "is drawn offscreen.\n";

enum ExitStatus { kRanToEnd = 0, kStartupFailed = 1, kOtherFailure = 2, kRunFailed = 3 };

// Raised by the record layer's "end the program" after it showed why.
struct ProgramEnded {};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  cv::CommandLine args = cv::CommandLine::From(argc, argv);
  cv::RunContext run;
  int exit_status = kRanToEnd;

  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Billing Generator");
  cv::platform::InstallMessageService(true);
  const bool unattended = cv::platform::NonInteractiveRequested();

  run.DataDir = cv::ReadSetting("PhysicalName", true);
  run.PreBill = args.PreBill;
  // The office's data directory; a pre-bill's run works on its copy.
  const std::string office_dir = run.DataDir;
  std::string snapshot;
  run.ProgramDir = cv::platform::ProgramDirectory();
  cv::RecordSettings().DataDirectory = run.DataDir;
  cv::SetApplicationEnd([] { throw ProgramEnded{}; });

  cv::TQuilletF window;
  if (run.PreBill) window.setWindowTitle(window.windowTitle() + " - Pre-bill");
  // The skipped-matters dialog: the window, or its scripted stand-in when
  // the boxes are scripted.
  cv::TSkippedF skipped(&window);
  std::unique_ptr<cv::ScriptedSkippedDialog> scripted_skipped;
  if (auto* script = dynamic_cast<cv::platform::ScriptedMessages*>(&cv::platform::Messages()))
    scripted_skipped = std::make_unique<cv::ScriptedSkippedDialog>(*script);
  cv::SkippedDialog& skipped_dialog =
      scripted_skipped ? static_cast<cv::SkippedDialog&>(*scripted_skipped) : skipped;
  if (auto* boxes = dynamic_cast<cv::platform::QtMessageBoxService*>(&cv::platform::Messages()))
    boxes->set_parent(&window);

  // The status window as the run parameters fill it in.
  class ParametersOnWindow : public cv::RunParametersView {
   public:
    explicit ParametersOnWindow(cv::TQuilletF* window) : window_(window) {}
    void SetLabelText(cv::StatusLabel label, const std::string& text) override {
      if (QLabel* l = Find(label)) l->setText(QString::fromStdString(text));
    }
    void SetLabelEnabled(cv::StatusLabel label, bool enabled) override {
      if (QLabel* l = Find(label)) l->setEnabled(enabled);
    }
    void RepaintLabel(cv::StatusLabel label) override {
      if (QLabel* l = Find(label)) l->repaint();
    }

   private:
    QLabel* Find(cv::StatusLabel label) const {
      switch (label) {
        case cv::StatusLabel::Label3: return window_->Label("Label3");
        case cv::StatusLabel::LabelFees: return window_->Label("LabelFees");
        case cv::StatusLabel::LabelDirectCosts: return window_->Label("LabelDirectCosts");
        case cv::StatusLabel::LabelIndirectCosts: return window_->Label("LabelIndirectCosts");
        case cv::StatusLabel::LabelFinanceCharge: return window_->Label("LabelFinanceCharge");
        case cv::StatusLabel::LabelRetainer: return window_->Label("LabelRetainer");
        case cv::StatusLabel::Label8: return window_->Label("Label8");
        case cv::StatusLabel::Label9: return window_->Label("Label9");
      }
      return nullptr;
    }
    cv::TQuilletF* window_;
  } parameters_view(&window);
  cv::RunParameters params;

  // The window as the run over matters sees it.
  class RunOnWindow : public cv::RunScreen {
   public:
    explicit RunOnWindow(cv::TQuilletF* window) : window_(window) {}
    void SetLabel(const std::string& name, const std::string& text) override {
      if (QLabel* label = window_->Label(name)) {
        label->setText(QString::fromStdString(text));
        label->repaint();
      }
    }
    void SetStatus(const std::string& text) override {
      window_->SetStatusText(text);
      window_->repaint();
    }
    void Yield() override { QApplication::processEvents(); }
    bool TerminationRequested() const override { return window_->TerminationRequested(); }
    void RequestTermination() override {
      failed_ = true;
      window_->close();
    }
    bool failed() const { return failed_; }

   private:
    cv::TQuilletF* window_;
    bool failed_ = false;
  } screen(&window);
  cv::GeneralLedger ledger;

  cv::StartupHooks hooks;
  hooks.open_ledger_files = [&ledger](cv::RunContext& r) {
    ledger.OpenGlAccountFile(r.DataDir, r.ProgramDir, r.StationId);
    ledger.ReadGlControl(r.DataDir);
    r.GLInterfaceOn = ledger.GLInterfaceOn();
  };
  hooks.read_run_parameters = [&params, &parameters_view](cv::RunContext& r) {
    cv::ReadRunParameters(r.ParamFile, r.DataDir, r.RunId, params, parameters_view);
    if (r.PreBill && !params.PrintToPrinter)
      parameters_view.SetLabelText(cv::StatusLabel::Label3,
                                   "Pre-bill to file " + cv::PreBillReportFileName(params.ReportFileName));
  };
  hooks.pick_parameter_file = [&window, unattended, &office_dir](const std::string&) -> std::string {
    // The office's own directory, also in a pre-bill.
    const std::string& directory = office_dir;
    if (auto* script = dynamic_cast<cv::platform::ScriptedMessages*>(&cv::platform::Messages()))
      return script->ChooseFile("Open", directory);
    if (unattended) return "";
    return QFileDialog::getOpenFileName(&window, "Open", QString::fromStdString(directory)).toStdString();
  };

  window.on_first_show = [&] {
    try {
      if (run.PreBill) {
        snapshot = cv::TakeDataSnapshot(office_dir);
        run.DataDir = snapshot;
        cv::RecordSettings().DataDirectory = snapshot;
        window.SetStatusText("Pre-bill");
      }
      cv::RunStartup(run, args, hooks);
    } catch (const cv::Abort& failure) {
      cv::platform::ShowError(std::string(failure.what()) + cv::kStartupHelpSuffix);
      exit_status = kStartupFailed;
      window.close();
      return;
    } catch (const ProgramEnded&) {
      exit_status = kStartupFailed;
      window.close();
      return;
    } catch (const std::exception& failure) {
      // Not a failure start-up reports: the window stays with nothing to
      // do until it is closed (at once when nobody is there to close it).
      cv::platform::ShowError(failure.what());
      exit_status = kOtherFailure;
      if (unattended) window.close();
      return;
    }
    // The run starts when the program has nothing else to do.
    QTimer::singleShot(0, &window, [&] {
      if (!run.RunPending) return;
      run.RunPending = false;
      cv::platform::QtPrinterService printers;
      cv::BillingRun billing(run, params, screen, [&printers](const cv::ReportSettings& settings) {
        return cv::MakeReportDestination(settings, &printers);
      });
      cv::MatterBilling engine(billing, ledger);
      billing.BillMatter = [&engine](cv::BillingRun&) { engine.BillMatter(true); };
      billing.RerunLockSkipped = [&](cv::BillingRun& b) { cv::RerunLockSkipped(b, engine, skipped_dialog); };
      billing.ReportDateSkipped = [](cv::BillingRun& b) { cv::ReportDateSkipped(b); };
      billing.PerformRun();
      // A run that reached its end ended by itself, even when a matter of
      // the reruns asked to end (a billing already on the billing date).
      if (screen.failed() && !billing.Completed()) exit_status = kRunFailed;
      window.close();
    });
  };
  window.show();
  app.exec();

  // The completion notice, in every case in which the window closed; a
  // pre-bill changed nothing the suite's windows show.
  if (!run.PreBill) {
    cv::platform::DBusNoticeSender notices("quillet");
    notices.Broadcast(cv::platform::CompletionNotice(args.arg[1], args.arg[2]));
  }

  cv::CloseRun(run, params.AttorneyFilter ? params.AttorneyOrderFile : std::string());
  cv::StopRecordEngine();
  if (!snapshot.empty()) {
    if (chdir(cv::platform::ResolvePath(office_dir).c_str()) != 0) {
      // The office's directory is gone: the copy goes all the same.
    }
    cv::RemoveDataSnapshot(snapshot);
  }
  return exit_status;
}
