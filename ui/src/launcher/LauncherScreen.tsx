import { useRef, useState, type ReactNode } from "react";
import type { Translator } from "../i18n";
import { Bar, Button, Chip, Icon, Image, Notice, Text, Toast, cx, useWheelScroll } from "../kit";
import art from "../../assets/quor.jpg";
import logo from "../../assets/quorvander-logo.png";
import type { LauncherScreenProps } from "./controller";
import { readNotesSeen, saveNotesSeen } from "./notesSeen";
import { SAMPLE } from "./samples";
import { NotesPanel, NotesSheet, RepairSheet, ReportSheet, SettingsSheet } from "./sheets";
import type { LiveRecord, ServerState } from "./types";
import { buildLauncherView, type LauncherView } from "./view";
import "./launcher.css";

type Sheet = "repair" | "settings" | "report" | "notes" | null;

/** A fetched value: absent is the sample in review mode, null live. */
function filled<K extends keyof typeof SAMPLE>(live: LiveRecord, key: K & keyof LiveRecord, review: boolean) {
  if (Object.hasOwn(live, key)) return live[key] ?? null;
  return review ? SAMPLE[key] : null;
}

function LauncherFrame({ stamp, children }: { stamp: string; children: ReactNode }) {
  return (
    <div className="qk-launcher-frame" data-name="boot">
      <div className="qk-launcher-frame__art" data-name="art">
        <Image src={art} dataName="art-image" />
      </div>
      <div className="qk-launcher-frame__veil" data-name="veil" />
      <div className="qk-launcher-frame__corners" data-name="corners">
        {(["tl", "tr", "bl", "br"] as const).map((corner) => (
          <span key={corner} className={`qk-launcher-frame__corner qk-launcher-frame__corner--${corner}`} data-name={`corner-${corner}`}>
            <Icon name={`corner_${corner}`} tint="accent-dim" size="fill" dataName={`corner-${corner}-icon`} />
          </span>
        ))}
        <div className="qk-launcher-frame__stamp" data-name="stamp">
          <Text variant="caption" tone="dim" dataName="stamp-text">
            {stamp}
          </Text>
        </div>
      </div>
      <div className="qk-launcher-frame__content" data-name="content">
        {children}
      </div>
    </div>
  );
}

const SERVER_LABEL = {
  online: "chrome.serversOnline",
  maintenance: "chrome.serversMaintenance",
  unknown: "chrome.serversUnknown",
} as const;

function ServerIndicator({ server, label }: { server: ServerState; label: string }) {
  return (
    <div className={cx("qk-launcher-server", `qk-launcher-server--${server}`)} role="status" aria-live="polite" data-name="server">
      <span className="qk-launcher-server__dot" data-name="server-dot" />
      <Text variant="caption" tone="soft" dataName="server-label">
        {label}
      </Text>
    </div>
  );
}

function BootLockup({ t, channel }: { t: Translator; channel: string | null }) {
  return (
    <div className={cx("qk-boot-lockup", !channel && "qk-boot-lockup--no-tag")} data-name="lockup">
      <div className="qk-boot-lockup__credit" data-name="credit">
        <Text variant="label" tone="accent" dataName="credit-text">
          {t("chrome.credit")}
        </Text>
        <span className="qk-boot-lockup__tag" data-name="tag">
          <Chip label={channel ?? ""} tone="accent" size="s" dataName="channel-chip" />
        </span>
      </div>
      <div className="qk-boot-lockup__logo" data-name="logo">
        <Image src={logo} dataName="logo-image" />
      </div>
      <div className="qk-boot-lockup__rule" data-name="rule" />
      <Text variant="heading" dataName="tagline">
        {t("chrome.tagline")}
      </Text>
    </div>
  );
}

function LauncherReadout({ view }: { view: LauncherView }) {
  const plate = view.plate;
  const message = useWheelScroll(plate?.text);
  // The region announces the status line, which changes with the phase; the detail and versions
  // change with every byte and are left out of it.
  return (
    <div className={cx("qk-launcher-readout", plate && "qk-launcher-readout--plate")} role="status" aria-live="polite" data-name="readout">
      <div className="qk-launcher-readout__words" data-name="words">
        <Text variant="heading" tone={view.ink} dataName="status">
          {view.status}
        </Text>
        <div className="qk-launcher-readout__detail" aria-live="off" data-name="detail-box">
          <Text variant="para" tone="soft" dataName="detail">
            {view.detail}
          </Text>
        </div>
        <span className="qk-launcher-readout__versions" aria-live="off" data-name="versions-box">
          <Text variant="caption" tone="dim" dataName="versions">
            {view.versions}
          </Text>
        </span>
      </div>
      <div className="qk-launcher-readout__plate" data-name="plate">
        <Notice
          tone={plate?.tone ?? "err"}
          title={plate?.title ?? ""}
          text={
            // A server's message has no length limit: it scrolls inside a bounded box, which the
            // keyboard can reach to scroll it too.
            <span className="qk-launcher-readout__message" tabIndex={plate ? 0 : -1} data-uxml="ScrollView" data-name="plate-message" ref={message}>
              {plate?.text ?? ""}
            </span>
          }
          dataName="plate-notice"
        />
        <div className="qk-launcher-readout__code" data-name="plate-code">
          <Text variant="caption" tone="dim" dataName="plate-code-text">
            {plate?.code ?? ""}
          </Text>
        </div>
      </div>
    </div>
  );
}

function LauncherAction({
  view,
  onAction,
  onPauseToggle,
}: {
  view: LauncherView;
  onAction: () => void;
  onPauseToggle: () => void;
}) {
  return (
    <div className={cx("qk-launcher-action", !view.bar && "qk-launcher-action--still")} data-name="action">
      <span className="qk-launcher-action__pct" data-name="pct">
        <Text variant="display" tone={view.bar ? view.ink : "dim"} dataName="pct-text">
          {view.bar?.pct ?? ""}
        </Text>
      </span>
      {view.keys.map((key, i) => (
        <span className="qk-launcher-action__key" data-name={`key-${key.id}`} key={`${key.id}-${i}`}>
          <Button
            size="l"
            label={key.label}
            icon={key.icon || undefined}
            variant={key.variant}
            busy={key.busy}
            onPress={key.id === "pause" ? onPauseToggle : onAction}
            dataName={`${key.id}-key`}
          />
        </span>
      ))}
    </div>
  );
}

export function LauncherScreen(props: LauncherScreenProps) {
  const { state, live, review, t, locale, servers, toast } = props;
  const [sheet, setSheet] = useState<Sheet>(null);
  const [panelToggled, setPanelToggled] = useState(false);
  const [notesSeen, setNotesSeen] = useState<string | null>(readNotesSeen);
  const toolsBox = useRef<HTMLDivElement>(null);

  const view = buildLauncherView(state, live, t, review, servers);
  const notes = filled(live, "notes", review) ?? [];
  const newest = notes[0]?.version ?? null;
  const unread = newest !== null && newest !== notesSeen;
  const panelOpen = panelToggled && notes.length > 0;
  const launcherVersion = filled(live, "launcherVersion", review);
  const channel = filled(live, "channel", review);
  const installRoot = filled(live, "installRoot", review);
  const build = Object.hasOwn(live, "build") ? (live.build ?? "") : review ? SAMPLE.build : "";

  const open = (next: Sheet) => {
    setPanelToggled(false);
    setSheet(next);
  };
  const close = () => setSheet(null);
  // The panel's ALL PATCH NOTES goes away with the panel, so the notes sheet hands the focus back
  // to WHAT'S NEW, which opened the panel.
  const openAllNotes = () => {
    if (document.activeElement?.closest('[data-name="all-notes"]')) {
      toolsBox.current?.querySelector<HTMLElement>('[data-name="whats-new"]')?.focus();
    }
    open("notes");
  };
  const toggleNotes = () => {
    setPanelToggled((v) => !v);
    setSheet(null);
    if (newest !== null) {
      setNotesSeen(newest);
      saveNotesSeen(newest);
    }
  };

  const tools = (
    <div className="qk-launcher-tools" data-name="tools" ref={toolsBox}>
      <span className={cx("qk-launcher-tools__notes", notes.length === 0 && "qk-launcher-tools__notes--off")} data-name="tool-notes">
        <Button
          label={t("chrome.whatsNew")}
          icon="glyph_sparkles"
          variant="quiet"
          size="s"
          active={panelOpen}
          badge={unread ? t("chrome.new") : undefined}
          onPress={toggleNotes}
          dataName="whats-new"
        />
      </span>
      <Button label={t("action.wiki")} icon="glyph_layers" variant="quiet" size="s" onPress={props.onWiki} dataName="wiki" />
      <Button
        label={t("action.repair")}
        icon="glyph_shield_check"
        variant="quiet"
        size="s"
        disabled={view.locked}
        onPress={() => open("repair")}
        dataName="repair"
      />
      <Button
        label={t("action.settings")}
        icon="glyph_settings"
        variant="quiet"
        size="s"
        disabled={view.locked}
        onPress={() => open("settings")}
        dataName="settings"
      />
      <Button label={t("action.report")} icon="glyph_clipboard" variant="quiet" size="s" onPress={() => open("report")} dataName="report" />
    </div>
  );

  return (
    <div className="qk-root qk-launcher" aria-label={t("chrome.windowLabel")} data-name="launcher">
      <LauncherFrame stamp={launcherVersion ? t("chrome.stamp", { version: launcherVersion }) : ""}>
        {/* Behind an open sheet the screen takes no input at all, from the keyboard either. */}
        <div className="qk-launcher-layout" data-name="layout" inert={sheet !== null}>
          <div className="qk-launcher-layout__top" data-name="top">
            <ServerIndicator server={view.server} label={t(SERVER_LABEL[view.server])} />
            <span className="qk-launcher-layout__gap" data-name="gap" />
            {tools}
          </div>
          <div className="qk-launcher-layout__lockup" aria-hidden="true" data-name="lockup-box">
            <BootLockup t={t} channel={channel} />
          </div>
          <div className={cx("qk-launcher-layout__notes", !panelOpen && "qk-launcher-layout__notes--closed")} data-name="notes-box" data-pick={panelOpen ? undefined : "none"}>
            <NotesPanel t={t} notes={notes} open={panelOpen} onAllNotes={openAllNotes} />
          </div>
          <div className="qk-launcher-layout__foot" data-name="foot">
            <div className="qk-launcher-layout__row" data-name="row">
              <div className="qk-launcher-layout__readout" data-name="readout-box">
                <LauncherReadout view={view} />
              </div>
              <div className="qk-launcher-layout__action" data-name="action-box">
                <LauncherAction view={view} onAction={props.onAction} onPauseToggle={props.onPauseToggle} />
              </div>
            </div>
            <div className={cx("qk-launcher-layout__meter", !view.bar && "qk-launcher-layout__meter--off")} data-name="meter">
              <Bar size="thin" value={view.bar?.value ?? 0} tone={view.bar?.ink ?? "accent"} dataName="meter-bar" />
            </div>
          </div>
        </div>
        <NotesSheet t={t} open={sheet === "notes"} notes={notes} onClose={close} />
        <SettingsSheet
          t={t}
          open={sheet === "settings"}
          onClose={close}
          locale={locale}
          onLocaleChange={props.onLocaleChange}
          installRoot={installRoot}
          channel={channel}
          launcherVersion={launcherVersion}
          onOpenLogs={props.onOpenLogs}
        />
        <RepairSheet t={t} open={sheet === "repair"} onClose={close} onStart={props.onRepair} />
        <ReportSheet t={t} open={sheet === "report"} onClose={close} build={build} onReport={props.onReport} />
        <div
          className={cx("qk-launcher__toast", panelOpen && "qk-launcher__toast--aside", view.plate && "qk-launcher__toast--beside")}
          data-name="toast-box"
          data-pick="none"
        >
          {/* Always mounted, so a toast fades in and out instead of popping. */}
          <Toast tone="err" label={toast?.title ?? ""} code={toast?.text ?? ""} shown={toast !== null} dataName="toast" />
        </div>
      </LauncherFrame>
    </div>
  );
}
