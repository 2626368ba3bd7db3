// The devices area's public entry: what others may use (this PC's and the other PCs' rows and printers).
export {
  deviceNameOf,
  deviceNameSchema,
  getDevice,
  mainDevice,
  readDevice,
  readThisDevice,
  registerDevice,
  registerThisDevice,
  thisDevice,
  updateDevicePrinter,
  updateDeviceSettings,
  type DevicePrinterInput,
  type DeviceRow,
} from './devices';
export { assignCounterCashier, removeDevice, renameDevice } from './device_changes';
export { hasSeveralDevices, listDevices } from './device_list';
