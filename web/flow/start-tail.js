  } catch (error) {
    // The flow could not start: say so on the page, and end an active run
    // where the host still answers, so the main window does not wait forever.
    const alert = document.createElement('aside');
    alert.id = 'vadoro-filler-status';
    alert.setAttribute('role', 'alert');
    alert.textContent = `原生填表橋接無法啟動：${String(error)}`;
    (document.body || document.documentElement).appendChild(alert);
    try {
      const answer = await rozadoChrome.storage.session.get('rozadoFormFiller');
      const record = answer ? answer.rozadoFormFiller : undefined;
      if (record && record.active === true) {
        await rozadoChrome.storage.session.set({
          rozadoFormFiller: {
            ...record,
            active: false,
            stage: 'error',
            application: null,
            error: { stage: record.stage, stageLabel: '啟動填表流程', reason: String(error) },
          },
        });
      }
    } catch (ignored) {
      // Nothing more can be done without the host.
    }
  }
});
