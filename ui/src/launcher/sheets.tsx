import { useRef, useState, type ReactNode } from "react";
import { locales, type Locale, type MessageKey, type Translator } from "../i18n";
import { invoke } from "../bridge";
import {
  Button,
  Chip,
  Field,
  Icon,
  Notice,
  Panel,
  Popup,
  Select,
  SetRow,
  Text,
  cx,
  usePopupPresence,
  useWheelScroll,
  type PopupAction,
  type PopupProps,
} from "../kit";
import { rejectionText } from "./errors";
import type { NoteView, SentReport } from "./types";

export function ReleaseCard({ note, newest, t }: { note: NoteView; newest: boolean; t: Translator }) {
  return (
    <div className={cx("qk-launcher-release", !newest && "qk-launcher-release--old")} data-name="release">
      <div className="qk-launcher-release__head" data-name="release-head">
        <Chip label={note.version} tone="accent" size="s" dataName="release-version" />
        <div className="qk-launcher-release__new" data-name="release-new">
          <Chip label={t("chrome.new")} kind="fill" tone="accent" size="s" dataName="release-new-chip" />
        </div>
        <span className="qk-launcher-release__date" data-name="release-date">
          <Text variant="caption" tone="dim" dataName="release-date-text">
            {note.date}
          </Text>
        </span>
      </div>
      {note.lines.map((line, i) => (
        <div className="qk-launcher-release__line" data-name="release-line" key={i}>
          <span className="qk-launcher-release__dot" data-name="release-dot">
            <Icon name="dot_diamond" tint="dim" size="xs" dataName="release-dot-icon" />
          </span>
          <span className="qk-launcher-release__text" data-name="release-text">
            <Text variant="para" tone="soft" dataName="release-change">
              {line}
            </Text>
          </span>
        </div>
      ))}
    </div>
  );
}

export function NotesPanel({
  t,
  notes,
  open,
  onAllNotes,
}: {
  t: Translator;
  notes: NoteView[];
  open: boolean;
  onAllNotes: () => void;
}) {
  const list = useWheelScroll(open);
  return (
    <Panel icon="glyph_sparkles" title={t("chrome.whatsNew")} closable={false} pad="flush" away={!open} dataName="notes-panel">
      <div className="qk-launcher-notes__list" data-name="notes-list" data-uxml="ScrollView" ref={list}>
        <div className="qk-launcher-notes__rows" data-name="notes-rows">
          {notes.slice(0, 2).map((note, i) => (
            <ReleaseCard key={note.version + i} note={note} newest={i === 0} t={t} />
          ))}
        </div>
      </div>
      <div className="qk-launcher-notes__foot" data-name="notes-foot">
        <Button label={t("chrome.allNotes")} variant="quiet" size="s" wide onPress={onAllNotes} dataName="all-notes" />
      </div>
    </Panel>
  );
}

interface SheetBase {
  t: Translator;
  open: boolean;
  onClose: () => void;
}

// The frame every launcher sheet shares: title and lede by the sheet's name, BACK before its own actions.
function Sheet({
  name,
  t,
  open,
  onClose,
  size,
  sheet,
  actions = [],
  children,
}: SheetBase & {
  name: "notes" | "settings" | "repair" | "report";
  size?: PopupProps["size"];
  sheet?: boolean;
  actions?: PopupAction[];
  children: ReactNode;
}) {
  const presence = usePopupPresence(open);
  return (
    <Popup
      layer
      sheet={sheet}
      size={size}
      open={presence.open}
      shown={presence.shown}
      title={t(`sheet.${name}.title`)}
      text={t(`sheet.${name}.lede`)}
      closeTip={t("action.back")}
      onClose={onClose}
      actions={[{ label: t("action.back"), variant: "ghost", onPress: onClose }, ...actions]}
      dataName={`${name}-sheet`}
    >
      {children}
    </Popup>
  );
}

export function NotesSheet({ t, open, notes, onClose }: SheetBase & { notes: NoteView[] }) {
  const list = useWheelScroll(open);
  return (
    <Sheet name="notes" t={t} open={open} onClose={onClose} sheet>
      <div className="qk-launcher-notes-sheet" data-name="notes-sheet-list" data-uxml="ScrollView" ref={list}>
        <div className="qk-launcher-notes-sheet__rows" data-name="notes-sheet-rows">
          {notes.map((note, i) => (
            <ReleaseCard key={note.version + i} note={note} newest={i === 0} t={t} />
          ))}
        </div>
      </div>
    </Sheet>
  );
}

export function SettingsSheet({
  t,
  open,
  onClose,
  locale,
  onLocaleChange,
  installRoot,
  channel,
  launcherVersion,
  onOpenLogs,
}: SheetBase & {
  locale: Locale | null;
  onLocaleChange?: (code: Locale) => void;
  installRoot: string | null;
  channel: string | null;
  launcherVersion: string | null;
  onOpenLogs?: () => Promise<unknown>;
}) {
  const [logError, setLogError] = useState<string | null>(null);
  const reveal = () => {
    if (!onOpenLogs) return;
    setLogError(null);
    onOpenLogs().catch((error) => setLogError(rejectionText(error)));
  };
  return (
    <Sheet name="settings" t={t} open={open} onClose={onClose} size="l">
      <SetRow
        id="language"
        first
        label={t("settings.language")}
        hint={t("settings.languageDetail")}
        control={
          <div className="qk-launcher-settings__lang" data-name="language-box">
            <Select
              bare
              label={t("settings.language")}
              options={locales.map((l) => ({ id: l.code, label: l.label }))}
              value={locale ?? "en"}
              disabled={!onLocaleChange}
              onChange={(code) => onLocaleChange?.(code as Locale)}
              dataName="language"
            />
          </div>
        }
      />
      <SetRow
        id="install"
        label={t("row.installLocation.label")}
        hint={t("row.installLocation.detail")}
        control={
          <div className="qk-launcher-settings__path" data-name="install-path">
            <Text variant="mono" tone="soft" dataName="install-root">
              {installRoot ?? ""}
            </Text>
          </div>
        }
      />
      {channel ? (
        <SetRow
          id="channel"
          label={t("row.releaseChannel.label")}
          hint={t("row.releaseChannel.detail")}
          control={
            <Text variant="small" tone="soft" dataName="channel-label">
              {channel}
            </Text>
          }
        />
      ) : null}
      <SetRow
        id="logs"
        label={t("row.openLogs.label")}
        hint={t("row.openLogs.detail")}
        status={logError !== null ? { text: logError, tone: "hostile" } : undefined}
        control={
          <Button
            label={t("row.openLogs.value")}
            variant="ghost"
            size="s"
            disabled={!onOpenLogs}
            onPress={reveal}
            dataName="reveal-logs"
          />
        }
      />
      <SetRow
        id="launcher"
        label={t("row.launcherVersion.label")}
        hint={t("row.launcherVersion.detail")}
        control={
          <Text variant="mono" tone="soft" dataName="launcher-version">
            {launcherVersion ?? ""}
          </Text>
        }
      />
    </Sheet>
  );
}

const REPAIR_ROWS = ["rehashed", "seconds", "dataSafe", "networkUse"] as const;

export function RepairSheet({ t, open, onClose, onStart }: SheetBase & { onStart?: () => void }) {
  return (
    <Sheet
      name="repair"
      t={t}
      open={open}
      onClose={onClose}
      size="l"
      actions={[
        {
          label: t("chrome.startRepair"),
          variant: "fill",
          disabled: !onStart,
          onPress: () => {
            onClose();
            onStart?.();
          },
        },
      ]}
    >
      {REPAIR_ROWS.map((id, i) => (
        <SetRow
          key={id}
          id={id}
          first={i === 0}
          label={t(`row.${id}.label` as MessageKey)}
          hint={t(`row.${id}.detail` as MessageKey)}
          control={
            <Text variant="small" tone="soft" dataName={`${id}-value`}>
              {t(`row.${id}.value` as MessageKey)}
            </Text>
          }
        />
      ))}
    </Sheet>
  );
}

export function sendFailureReason(code: string | null, t: Translator): string {
  if (code === "NO_CONNECTION") return t("report.send.offline");
  if (code === "RATE_LIMITED") return t("report.send.limited");
  return t("report.send.refused", { error: code || "?" });
}

export type ReportState = "idle" | "collecting" | "done" | "failed" | "sending" | "sent" | "unsent";

const REPORT_ROWS: Array<{ id: string; label: MessageKey; hint: MessageKey; value: MessageKey | "build" }> = [
  { id: "launcher-log", label: "row.launcherLog.label", hint: "row.launcherLog.detail", value: "row.launcherLog.value" },
  { id: "game-log", label: "row.gameLog.label", hint: "row.gameLog.detail", value: "row.gameLog.value" },
  { id: "install", label: "row.installManifest.label", hint: "row.installManifest.detail", value: "row.attached.value" },
  { id: "build", label: "row.buildId.label", hint: "row.buildId.detail", value: "build" },
  { id: "system", label: "row.systemInfo.label", hint: "row.systemInfo.detail", value: "row.attached.value" },
  { id: "send", label: "row.send.label", hint: "row.send.detail", value: "row.send.value" },
];

export function ReportSheet({
  t,
  open,
  onClose,
  build,
  onReport,
}: SheetBase & { build: string; onReport?: (note: string) => Promise<string> }) {
  const [note, setNote] = useState("");
  const [reply, setReply] = useState("");
  const [state, setStateValue] = useState<ReportState>("idle");
  const stateRef = useRef<ReportState>("idle");
  const [outcome, setOutcome] = useState({ text: "", path: "" });
  const list = useWheelScroll(state);

  const setState = (next: ReportState) => {
    stateRef.current = next;
    setStateValue(next);
  };
  const busy = () => stateRef.current === "collecting" || stateRef.current === "sending";

  const create = () => {
    if (busy() || !onReport) return;
    const tNow = t;
    setState("collecting");
    onReport(note).then(
      (path) => {
        setOutcome({ text: tNow("report.done"), path });
        setState("done");
      },
      (error) => {
        setOutcome({ text: tNow("report.failed", { error: rejectionText(error) }), path: "" });
        setState("failed");
      },
    );
  };

  const send = () => {
    if (busy() || !onReport) return;
    const tNow = t;
    const replyEmail = reply.trim() === "" ? null : reply.trim();
    setState("sending");
    invoke<SentReport>("send_report", { note, replyEmail }).then(
      (answer) => {
        if (answer.ticketCode) {
          setOutcome({ text: tNow("report.send.done", { code: answer.ticketCode }), path: answer.path });
          setState("sent");
        } else {
          setOutcome({ text: tNow("report.send.failed", { reason: sendFailureReason(answer.error, tNow) }), path: answer.path });
          setState("unsent");
        }
      },
      (error) => {
        setOutcome({ text: tNow("report.failed", { error: rejectionText(error) }), path: "" });
        setState("failed");
      },
    );
  };

  const quiet = state === "idle" || state === "collecting" || state === "sending";
  const unsaved = quiet || state === "failed";
  const tone = state === "failed" ? "err" : state === "unsent" ? "warn" : "ok";

  return (
    <Sheet
      name="report"
      t={t}
      open={open}
      onClose={onClose}
      sheet
      size="l"
      actions={[
        { label: t("report.collect"), variant: "ghost", busy: state === "collecting", disabled: !onReport, onPress: create },
        { label: t("report.send"), variant: "fill", busy: state === "sending", disabled: !onReport, onPress: send },
      ]}
    >
      <div
        className={cx("qk-launcher-report", quiet && "qk-launcher-report--idle", unsaved && "qk-launcher-report--unsaved")}
        data-name="report-list"
        data-uxml="ScrollView"
        ref={list}
      >
        <div className="qk-launcher-report__rows" data-name="report-rows">
          <div className="qk-launcher-report__outcome" data-name="report-outcome">
            <Notice tone={tone} text={outcome.text} dataName="report-notice" />
            <div className="qk-launcher-report__path" data-name="report-path">
              <Text variant="caption" tone="dim" dataName="report-path-text">
                {outcome.path}
              </Text>
            </div>
          </div>
          {REPORT_ROWS.map((row, i) => (
            <SetRow
              key={row.id}
              id={row.id}
              first={i === 0}
              label={t(row.label)}
              hint={t(row.hint)}
              control={
                <Text variant={row.value === "build" ? "mono" : "small"} tone="soft" dataName={`${row.id}-value`}>
                  {row.value === "build" ? build : t(row.value)}
                </Text>
              }
            />
          ))}
          <div className="qk-launcher-report__note" data-name="report-note">
            <Field
              multiline
              label={t("row.addNote.label")}
              help={t("row.addNote.value")}
              placeholder={t("report.note.placeholder")}
              maxLength={2000}
              value={note}
              onChange={setNote}
              dataName="note"
            />
          </div>
          <div className="qk-launcher-report__note" data-name="report-reply">
            <Field
              label={t("row.replyEmail.label")}
              help={t("row.replyEmail.detail")}
              placeholder={t("report.email.placeholder")}
              maxLength={254}
              value={reply}
              onChange={setReply}
              dataName="reply-email"
            />
          </div>
        </div>
      </div>
    </Sheet>
  );
}
