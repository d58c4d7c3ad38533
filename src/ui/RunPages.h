#pragma once

// The summary and convert steps: rows, errors to allow, the run log, the
// preview grid, and the run itself with its progress.

#include "engine/Progress.h"
#include "ui/WizardFramework.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;
class TConvertSessionExecutor;
class TDestOptions;
class TSourceOptions;

// A progress display over a page's widgets.
class TWindowProgressDisplay : public TProgressDisplay {
public:
    TWindowProgressDisplay(QProgressBar* bar, QLabel* status, QLabel* percent, QLabel* message, QPlainTextEdit* memo);
    void SetBarMaximum(int maximum) override;
    int BarMaximum() const override;
    void SetBarPosition(int position) override;
    void SetPercentText(const QString& text) override;
    void SetStatusText(const QString& text) override;
    QString StatusText() const override;
    void SetMessageText(const QString& text) override;
    void AppendLine(const QString& text) override;
    void ClearLines() override;

private:
    QProgressBar* m_bar;
    QLabel* m_status;
    QLabel* m_percent;
    QLabel* m_message;
    QPlainTextEdit* m_memo;
};

class TConvertRowsSelectUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TConvertRowsSelectUIPackage)
    void BindControls(QWidget* owner) override;
    QComboBox* cbbConvertRows = nullptr;
    QSpinBox* edtConvertRows = nullptr;
    QSpinBox* edtSkipRows = nullptr;
    QLabel* lblSkipRows = nullptr;
};

class TConvertMiscUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TConvertMiscUIPackage)
    void BindControls(QWidget* owner) override;
    QSpinBox* edtErrorsToAllow = nullptr;
    QLineEdit* edtLogFile = nullptr;
    QToolButton* btnLogFile = nullptr; // the file edit's browse button
    // Beyond copying (on the summary pages): a mark field, resume, verify.
    QLineEdit* edtIncremental = nullptr;
    QCheckBox* chkResume = nullptr;
    QCheckBox* chkVerify = nullptr;
    QSpinBox* edtParallel = nullptr;
};

class TGridPreviewUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TGridPreviewUIPackage)
    void BindControls(QWidget* owner) override;
    QTableWidget* grdPreview = nullptr;
};

class TOutputUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TOutputUIPackage)
    void BindControls(QWidget* owner) override;
    QProgressBar* pbConvert = nullptr;
    QLabel* lblMessage = nullptr;
    QLabel* lblNotify = nullptr;
    QLabel* lblPercent = nullptr;
    QPlainTextEdit* memOutput = nullptr;
};

class TConvertExecuteUIPackage : public TUIPackage {
public:
    TARNWELL_CLASS_NAME(TConvertExecuteUIPackage)
    void BindControls(QWidget* owner) override;
    TOutputUIPackage Output;
    QPushButton* btnView = nullptr;
    // The bar of the whole run, on the convert step of a set session
    // (all four or none).
    QProgressBar* pbBatch = nullptr;
    QLabel* lblBatchMessage = nullptr;
    QLabel* lblBatchNotify = nullptr;
    QLabel* lblBatchPercent = nullptr;
};

class TConvertRowsSelectView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TConvertRowsSelectView(TConvertRowsSelectUIPackage& package);
    void ShowPartControls();
    TConvertRowsSelectUIPackage& Package() const { return m_package; }

private:
    TConvertRowsSelectUIPackage& m_package;
};

class TConvertRowsSelectController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TConvertRowsSelectController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
};

// The default run log: "<yyyymmdd>.log" in the application-data folder.
QString DefaultLogFile();
// Whether the file can take the run's lines: opened for appending (an
// existing log keeps its lines); the reason when it cannot.
QString CheckLogFile(const QString& fileName);

class TConvertMiscView : public TDataConvertView {
    Q_OBJECT
public:
    explicit TConvertMiscView(TConvertMiscUIPackage& package);
    // Sets the file after checking it; a file that cannot be written is
    // reported and the edit cleared.
    void SetLogFile(const QString& fileName);
    TConvertMiscUIPackage& Package() const { return m_package; }
    std::function<QString(const QString& current)> ChooseFile;

private:
    TConvertMiscUIPackage& m_package;
};

class TConvertMiscController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TConvertMiscController)
    void CreateView() override;
    void DoSaveSessionOptions() override;
    void DoLoadSessionOptions() override;
};

class TGridPreviewController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TGridPreviewController)
    void SetSourceAndDest(TSourceOptions* source, TDestOptions* dest)
    {
        m_source = source;
        m_dest = dest;
    }
    void DoLoadSessionOptions() override;
    void SourceChanged();
    void FieldMapChanged();

private:
    QTableWidget* Grid() const;
    void Reset();
    void FillRows();
    void FillHeaders();
    void HideUnselected();
    void Fit(int column, const QString& text);

    TSourceOptions* m_source = nullptr;
    TDestOptions* m_dest = nullptr;
};

// Runs the session with its progress on the convert step.
class TConvertSessionExecuteController : public TDataConvertController {
public:
    TARNWELL_CLASS_NAME(TConvertSessionExecuteController)
    TConvertSessionExecuteController();
    ~TConvertSessionExecuteController() override;
    void SetSession(TConvertSession* session);
    void CreateView() override;
    // Checks both connections, then runs; false when the run did not start.
    bool ExecuteSession();
    void StopExecution();
    TConvertSessionExecutor& Executor() const { return *m_executor; }
    TProgressConvertOutputer* Outputer() const { return m_outputer.get(); }
    TProgressBatchOutputer* BatchOutputer() const { return m_batchOutputer.get(); }
    // Another display of the items' progress (the item map's results), told
    // everything the run's bar is told.
    void AddBatchOutputer(TBatchOutputer* more);

private:
    std::unique_ptr<TConvertSessionExecutor> m_executor;
    std::unique_ptr<TWindowProgressDisplay> m_display;
    std::unique_ptr<TProgressConvertOutputer> m_outputer;
    std::unique_ptr<TWindowProgressDisplay> m_batchDisplay;
    std::unique_ptr<TProgressBatchOutputer> m_batchOutputer;
    std::unique_ptr<TBatchOutputer> m_batchTee;
};
